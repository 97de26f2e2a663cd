/*
 * Builds the command permissions the desktop runtime checks for each window group. The add helper
 * turns a facility and a list of commands into "plugin:facility|command" entries, each with an
 * optional URL scope. The scope functions supply those URL patterns. A shared set goes to both the
 * main and the game windows, and extra sets go to each group alone. The function capabilities()
 * joins them into three labelled capabilities.
 */
#include "config/permissions.hpp"

#include <initializer_list>

namespace gantrove::config {
namespace {

using desktop::Capability;
using desktop::Permission;

std::string maker(std::string_view path) { return "https://" + std::string(kMakerHost) + std::string(path); }

// "plugin:<facility>|<command>" for each command, without a scope.
void add(std::vector<Permission>& out, std::string_view facility,
         std::initializer_list<std::string_view> commands, const std::vector<std::string>& scope = {}) {
  for (auto command : commands) {
    Permission p;
    p.command = "plugin:" + std::string(facility) + "|" + std::string(command);
    // Each command gets its own copy of the scope, so one list can be reused for several commands.
    p.url_scope = scope;
    out.push_back(std::move(p));
  }
}

std::vector<Permission> shared_grants() {
  std::vector<Permission> p;
  add(p, "app", {"version", "name", "identifier", "bundle_type", "register_listener", "remove_listener",
                 "supports_multiple_windows", "framework_version"});
  add(p, "event", {"emit", "emit_to", "listen", "unlisten"});
  add(p, "path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                  "resolve_directory"});
  add(p, "image", {"new", "from_bytes", "from_path", "rgba", "size"});
  add(p, "resources", {"close"});
  add(p, "menu", {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup",
                  "create_default", "set_as_app_menu", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
                  "set_as_help_menu_for_nsapp", "text", "set_text", "is_enabled", "set_enabled",
                  "set_accelerator", "is_checked", "set_checked", "set_icon"});
  add(p, "tray", {"new", "get_by_id", "remove_by_id", "set_icon", "set_icon_as_template",
                  "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
                  "set_title", "set_tooltip", "set_visible"});
  add(p, "webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"});
  add(p, "window", {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size",
                    "outer_size", "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated",
                    "is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_visible",
                    "is_enabled", "title", "current_monitor", "primary_monitor", "monitor_from_point",
                    "available_monitors", "cursor_position", "theme", "is_always_on_top", "activity_name",
                    "scene_identifier", "internal_toggle_maximize", "set_always_on_top"});
  add(p, "keyring", {"get_password", "set_password", "delete_password", "get_secret", "set_secret",
                     "delete_secret"});
  return p;
}


// Grants only the main window receives: HTTP within the main scope, opener, process control,
// updater, shortcuts and new webview windows.
std::vector<Permission> main_grants() {
  std::vector<Permission> p;
  add(p, "http", {"fetch", "fetch_send", "fetch_read_body", "fetch_cancel", "fetch_cancel_body"},
      main_http_scope());
  add(p, "deep-link", {"get_current"});
  add(p, "global-shortcut", {"is_registered", "register", "unregister_all"});
  add(p, "opener", {"open_url"}, opener_scope());
  Permission open_path;
  // open_path takes no URL scope and is instead allowed on any local path through its own flag.
  open_path.command = "plugin:opener|open_path";
  open_path.any_local_path = true;
  p.push_back(std::move(open_path));
  add(p, "process", {"exit", "restart"});
  add(p, "updater", {"check", "download", "install", "download_and_install"});
  add(p, "webview", {"create_webview_window"});
  // The games page brings a game window that is already open to the front.
  add(p, "window", {"set_focus"});
  return p;
}

// Beyond the shared set, game windows may only make HTTP requests, and only within the narrower
// game scope.
std::vector<Permission> game_grants() {
  std::vector<Permission> p;
  add(p, "http", {"fetch", "fetch_send", "fetch_read_body", "fetch_cancel", "fetch_cancel_body"},
      game_http_scope());
  return p;
}

}  // namespace

std::vector<std::string> opener_scope() {
  return {maker("/Gantrove/account/*"), maker("/Gantrove/account.html*"),
          "https://" + std::string(kMyInstantsHost) + "/*", std::string(kSoundCatalogueRepository) + "*"};
}

std::vector<std::string> main_http_scope() {
  std::vector<std::string> scope = {maker("/Gantrove/api/*"), "http://10.*.*.*:*/*", "http://192.168.*.*:*/*"};
  for (int octet = 16; octet <= 31; ++octet) scope.push_back("http://172." + std::to_string(octet) + ".*.*:*/*");
  for (const char* p : {"http://169.254.*.*:*/*", "http://127.0.0.1:*/*", "http://localhost:*/*",
                        "http://4.3.2.1:*/*", "http://*.local:*/*", "https://*/*"})
    scope.emplace_back(p);
  return scope;
}

// Game windows get only the first pattern of the main scope, the maker API. Reordering
// main_http_scope would change what game windows can reach.
std::vector<std::string> game_http_scope() { return {main_http_scope().front()}; }

std::vector<Capability> capabilities() {
  // The shared capability names both window groups, so its grants apply alongside the
  // group-specific ones.
  return {
      Capability{"shared", {std::string(kMainWindow), std::string(kGameWindows)}, shared_grants()},
      Capability{"main-window", {std::string(kMainWindow)}, main_grants()},
      Capability{"game-windows", {std::string(kGameWindows)}, game_grants()},
  };
}

}  // namespace gantrove::config
