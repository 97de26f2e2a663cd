#include "config/app_context.hpp"

#include "config/assets.hpp"
#include "config/permissions.hpp"

#ifndef GANTROVE_UPDATER_ENDPOINT
#define GANTROVE_UPDATER_ENDPOINT ""
#endif
#ifndef GANTROVE_UPDATER_PUBKEY
#define GANTROVE_UPDATER_PUBKEY ""
#endif

namespace gantrove::config {

std::string_view updater_endpoint() { return GANTROVE_UPDATER_ENDPOINT; }
std::string_view updater_pubkey() { return GANTROVE_UPDATER_PUBKEY; }

desktop::WindowConfig main_window() {
  desktop::WindowConfig w;
  w.label = std::string(kMainWindow);
  w.url = "index.html";
  w.title = "Gantrove \u2014 LIVE control room";
  w.width = 1220;
  w.height = 850;
  w.min_width = 900;
  w.min_height = 680;
  w.center = false;
  w.resizable = true;
  w.visible = true;
  w.decorations = true;
  w.focus = true;
  w.always_on_top = false;
  w.zoom_hotkeys = false;
  // The workspace's dark background (the start page's theme colour), shown from the window's
  // creation so its first frames are not the toolkit's light grey.
  w.background_color = "#10131b";
  return w;
}

desktop::Json plugin_settings() {
  desktop::Json endpoints = desktop::Json::array();
  if (!updater_endpoint().empty()) endpoints.push_back(std::string(updater_endpoint()));
  desktop::Json settings = desktop::Json::object();
  settings["deep-link"]["desktop"]["schemes"] = desktop::Json::array({std::string(kDeepLinkScheme)});
  settings["updater"]["endpoints"] = std::move(endpoints);
  settings["updater"]["pubkey"] = std::string(updater_pubkey());
  return settings;
}

desktop::Context build_app_context() {
  desktop::Context context;
  context.product_name = std::string(kProductName);
  context.version = std::string(kVersion);
  context.identifier = std::string(kIdentifier);
  context.windows = {main_window()};
  context.plugin_settings = plugin_settings();
  context.assets = asset_resolver();
  context.permissions = desktop::PermissionAuthority(capabilities());
  context.default_icon = default_window_icon();
  // The workspace is dark unless a profile picks light: the toolkit's own menus follow it.
  context.prefer_dark_theme = true;
#ifdef NDEBUG
  context.devtools = false;
  context.dev_url.clear();
#else
  context.devtools = true;
  context.dev_url = std::string(kDevUrl);
#endif
  return context;
}

}  // namespace gantrove::config
