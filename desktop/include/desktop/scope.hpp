// URL scope patterns of the HTTP and opener plugins, matched on parsed URLs.
#pragma once

#include <string_view>

namespace gantrove::desktop {

// True when `url` parses and matches `pattern` ("*" wildcards per URL component: scheme, host
// labels, port, path). Unparsable URLs never match.
bool url_matches_pattern(std::string_view pattern, std::string_view url);

}  // namespace gantrove::desktop
