/*
 * Answers whether a window label may run a command at all, with any local path, or against a given
 * URL. All three questions go through any_grant. It scans the capabilities whose window patterns
 * glob-match the label and tests each permission for the exact command with a predicate, and the
 * first hit grants.
 */
#include "desktop/context.hpp"
#include "desktop/scope.hpp"

#include "common/text.hpp"

namespace gantrove::desktop {

bool label_matches(std::string_view pattern, std::string_view label) {
  return text::glob_match(pattern, label);
}

namespace {

// True when a grant of `command` held by a window with this label satisfies `fits`.
template <class Fits>
bool any_grant(const std::vector<Capability>& capabilities, std::string_view window_label,
               std::string_view command, Fits fits) {
  for (const auto& cap : capabilities) {
    bool window_ok = false;
    // One matching pattern is enough, and || skips the remaining matches once one succeeds.
    for (const auto& w : cap.windows) window_ok = window_ok || label_matches(w, window_label);
    if (!window_ok) continue;
    // Commands compare by exact equality, with no globbing.
    for (const auto& p : cap.permissions)
      if (p.command == command && fits(p)) return true;
  }
  return false;
}

}  // namespace

PermissionAuthority::PermissionAuthority(std::vector<Capability> capabilities)
    : capabilities_(std::move(capabilities)) {}

bool PermissionAuthority::allows(std::string_view window_label, std::string_view command) const {
  // The predicate accepts every permission, so any grant of the command suffices.
  return any_grant(capabilities_, window_label, command, [](const Permission&) { return true; });
}

bool PermissionAuthority::any_path_allowed(std::string_view window_label,
                                           std::string_view command) const {
  return any_grant(capabilities_, window_label, command,
                   [](const Permission& p) { return p.any_local_path; });
}

bool PermissionAuthority::url_allowed(std::string_view window_label, std::string_view command,
                                      std::string_view url) const {
  // Grants when any pattern in the permission's url_scope matches, so an empty scope never grants.
  return any_grant(capabilities_, window_label, command, [url](const Permission& p) {
    for (const auto& pattern : p.url_scope)
      if (url_matches_pattern(pattern, url)) return true;
    return false;
  });
}

}  // namespace gantrove::desktop
