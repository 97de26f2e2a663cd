#include "desktop/scope.hpp"

namespace gantrove::desktop {

// Refuses everything until URL scopes are matched on parsed URLs.
bool url_matches_pattern(std::string_view, std::string_view) { return false; }

}  // namespace gantrove::desktop
