// The "global-shortcut" plugin: pages register accelerators as system-wide shortcuts and are
// told of every press and release.
//
// Commands (main window only): "register" {"shortcut": text} answers the registration's id;
// "unregister_all" answers null; "is_registered" {"shortcut": text} answers a boolean.
// Each press or release reaches the registering window as the event kShortcutEvent with
// {"shortcut": text, "id": number, "state": "Pressed" | "Released"}.
//
// Page API: window.__GANTROVE__.globalShortcut.register(accelerator, handler) -> id,
// .unregisterAll(), .isRegistered(accelerator) -> boolean; the handler receives the event payload.
#pragma once

#include "desktop/core.hpp"
#include "input/shortcuts.hpp"

#include <functional>
#include <memory>
#include <string_view>

namespace gantrove::input {

inline constexpr std::string_view kShortcutEvent = "global-shortcut://event";

std::unique_ptr<desktop::Plugin> make_global_shortcut_plugin();

// With a chosen grabber factory (tests; other platforms). The factory is called on the first
// registration and again after it failed.
using GrabberFactory = std::function<std::expected<std::unique_ptr<ShortcutGrabber>, std::string>(
    ShortcutGrabber::Listener)>;
std::unique_ptr<desktop::Plugin> make_global_shortcut_plugin(GrabberFactory factory);

}  // namespace gantrove::input
