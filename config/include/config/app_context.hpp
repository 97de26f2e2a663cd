// The application's configuration, fixed at build time: identity, the main window, plugin
// settings, permissions, the embedded front end and the default window icon.
#pragma once

#include "config/version.hpp"
#include "desktop/context.hpp"

#include <string_view>

namespace gantrove::config {

inline constexpr std::string_view kProductName = "Gantrove";
inline constexpr std::string_view kIdentifier = "app.gantrove.desktop";
inline constexpr std::string_view kDeepLinkScheme = "gantrove";
inline constexpr std::string_view kDevUrl = "http://localhost:1420/";

// The main window as configured (label "main").
desktop::WindowConfig main_window();

// Plugin settings keyed by plugin identifier: "deep-link" and "updater".
desktop::Json plugin_settings();

// The update settings given to the build (GANTROVE_UPDATER_ENDPOINT, GANTROVE_UPDATER_PUBKEY).
std::string_view updater_endpoint();
std::string_view updater_pubkey();

// The application context handed to the desktop layer. Built once, at start-up.
desktop::Context build_app_context();

}  // namespace gantrove::config
