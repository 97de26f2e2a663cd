// The "updater" plugin: checks the configured update manifest and installs a newer version's
// package, but only once its minisign signature verifies against the configured public key.
// Settings (context.plugin_settings["updater"]): "endpoints", a list whose first entry is the
// https address of the manifest, and "pubkey", the base64 text of a minisign public-key file.
// Without both every command fails with "updates are not configured".
//
// Commands (main window):
//   "check" {} answers null when the manifest offers no newer version (semantic-version
//       precedence), else the pending update {"rid", "currentVersion", "version", "date",
//       "body" (release notes), "rawJson" (the manifest)}. A new check replaces the pending one.
//   "download" {"rid"} downloads and verifies the package and keeps it with the pending update.
//   "install" {"rid"} installs a downloaded package over the running executable.
//   "download_and_install" {"rid"} does both; a package already downloaded is used again.
// While a package arrives the calling window receives kDownloadEvent with {"rid", "event":
// "Started", "data": {"contentLength"?}}, then {"event": "Progress", "data": {"chunkLength"}} per
// piece, then {"event": "Finished"}. Restarting afterwards is the process plugin's business.
//
// Page API: window.__GANTROVE__.updater.check() answers null or an update object carrying the
// record's fields and download(onEvent), install(), downloadAndInstall(onEvent); onEvent gets
// {event, data}.
#pragma once

#include "desktop/core.hpp"

#include <memory>
#include <string_view>

namespace gantrove::desktop::plugins {

inline constexpr std::string_view kDownloadEvent = "updater://download";

std::unique_ptr<Plugin> make_updater_plugin();

}  // namespace gantrove::desktop::plugins
