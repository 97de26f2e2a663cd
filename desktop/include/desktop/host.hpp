// Host-only extras of the GTK/WebKit application: the native objects behind a window label and
// the name under which pages reach the bridge. Only code that already depends on GTK uses these.
#pragma once

#include "desktop/core.hpp"

#include <string_view>

struct _GtkWindow;
struct _WebKitWebView;

namespace gantrove::desktop {

// Name of the script message handler that carries page -> host calls.
inline constexpr std::string_view kBridgeHandler = "gantrove";

// The native window and web view of a window label, or null when `app` is not the GTK host or
// has no such window. Main thread only.
_GtkWindow* native_window(App& app, std::string_view label);
_WebKitWebView* native_web_view(App& app, std::string_view label);

}  // namespace gantrove::desktop
