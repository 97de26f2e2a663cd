// The "opener" plugin: URLs and local files opened with the system's default handlers (GIO),
// never through a shell.
//
// "open_url" {"url": text}: only URLs within the calling window's scope for the command are
// opened, as parsed; any other is refused with "Not allowed to open url " and the URL.
// "open_path" {"path": text}: a local path, for windows granted every local path. A regular
// executable file is started directly (no shell, no arguments, its folder as working directory,
// a session of its own, none of Gantrove's descriptors); a ".desktop" launcher starts its
// application; any other path is opened as a file:// URI by its type's default handler.
// Both answer null once the handler has been started, or the system's reason it could not be.
//
// Page script: a primary-button click without Meta or Alt on a link whose target is "_blank"
// (or with Ctrl or Shift held) and whose address uses http:, https:, mailto: or tel: is taken
// from the web view and passed to "open_url", unless the page already handled the click.
#pragma once

#include "desktop/core.hpp"

#include <memory>

namespace gantrove::desktop::plugins {

std::unique_ptr<Plugin> make_opener_plugin();

}  // namespace gantrove::desktop::plugins
