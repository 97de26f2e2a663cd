#include "desktop/context.hpp"
#include "desktop/scope.hpp"

#include "common/text.hpp"

namespace gantrove::desktop {

bool label_matches(std::string_view pattern, std::string_view label) {
  return text::glob_match(pattern, label);
}

PermissionAuthority::PermissionAuthority(std::vector<Capability> capabilities)
    : capabilities_(std::move(capabilities)) {}

bool PermissionAuthority::allows(std::string_view window_label, std::string_view command) const {
  for (const auto& cap : capabilities_) {
    bool window_ok = false;
    for (const auto& w : cap.windows) window_ok = window_ok || label_matches(w, window_label);
    if (!window_ok) continue;
    for (const auto& p : cap.permissions)
      if (p.command == command) return true;
  }
  return false;
}

bool PermissionAuthority::url_allowed(std::string_view window_label, std::string_view command,
                                      std::string_view url) const {
  for (const auto& cap : capabilities_) {
    bool window_ok = false;
    for (const auto& w : cap.windows) window_ok = window_ok || label_matches(w, window_label);
    if (!window_ok) continue;
    for (const auto& p : cap.permissions) {
      if (p.command != command) continue;
      for (const auto& pattern : p.url_scope)
        if (url_matches_pattern(pattern, url)) return true;
    }
  }
  return false;
}

}  // namespace gantrove::desktop
