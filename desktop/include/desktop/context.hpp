// What the application hands to the desktop layer: identity, windows, plugin settings, the
// embedded assets, the permission authority and the default window icon.
#pragma once

#include "desktop/core.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gantrove::desktop {

struct Asset {
  std::string bytes;       // decompressed content
  std::string media_type;  // e.g. "text/html", "application/wasm"
};

// Maps a request path of the app origin to an asset; nullopt means "not found".
using AssetResolver = std::function<std::optional<Asset>(std::string_view path)>;

// One grant: a command ("plugin:<name>|<command>") and, for URL-taking commands, its allow list
// of URL patterns.
struct Permission {
  std::string command;
  std::vector<std::string> url_scope;  // empty: the command takes no URL scope
  bool any_local_path = false;         // open_path: every local path
};

// Grants held by every window whose label matches one of `windows` ("*" matches any run).
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  std::vector<Permission> permissions;
};

class PermissionAuthority {
 public:
  PermissionAuthority() = default;
  explicit PermissionAuthority(std::vector<Capability> capabilities);

  // True when a window with this label is granted the plugin command.
  bool allows(std::string_view window_label, std::string_view command) const;
  // True when the command is granted and `url` matches one of its scope patterns. The caller then
  // acts on the URL as parsed (parse_url(url)->href()), never on the raw text.
  bool url_allowed(std::string_view window_label, std::string_view command,
                   std::string_view url) const;
  // True when the command is granted with every local path as its scope.
  bool any_path_allowed(std::string_view window_label, std::string_view command) const;
  const std::vector<Capability>& capabilities() const { return capabilities_; }

 private:
  std::vector<Capability> capabilities_;
};

// True when a window label matches a pattern in which "*" stands for any run of characters.
bool label_matches(std::string_view pattern, std::string_view label);

struct Icon {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

struct Context {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  Json plugin_settings = Json::object();  // keyed by plugin identifier
  AssetResolver assets;
  PermissionAuthority permissions;
  std::optional<Icon> default_icon;
  // Ask the toolkit for its dark variant: the native parts a page cannot style (the open menu
  // of a drop-down list, file choosers) then match a dark page.
  bool prefer_dark_theme = false;
  bool devtools = false;                  // debug builds only
  std::string dev_url;                    // debug builds only: load pages from the dev server
  // Test-only executables started with --automation: WebKitWebDriver may drive the windows. The
  // shipped application never sets it.
  bool automation = false;
};

}  // namespace gantrove::desktop
