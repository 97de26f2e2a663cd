// Reading the JSON text a page sends. JSON.stringify writes a lone UTF-16 surrogate (half of a
// pair, on its own) as an escape such as "\ud800": valid JSON, but it names no character, and a
// strict reader refuses the whole text. Here such an escape reads as U+FFFD, the same rule that
// ill-formed UTF-8 follows, so one odd character never costs the whole call.
#pragma once

#include "desktop/core.hpp"

#include <string>
#include <string_view>

namespace gantrove::desktop {

// `text` with every escape of a lone surrogate replaced by "\ufffd"; escaped pairs and everything
// else are left as they are.
std::string mend_lone_surrogates(std::string_view text);

// The parsed text, or a discarded value when it is not JSON.
Json parse_page_json(std::string_view text);

}  // namespace gantrove::desktop
