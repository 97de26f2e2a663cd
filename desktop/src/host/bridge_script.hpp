// The page side of the bridge, injected at document start into the top frame of app pages.
#pragma once

#include <string>
#include <string_view>

namespace gantrove::desktop::host {

// Name of the page function through which the host hands events to the page (as data).
inline constexpr std::string_view kEventSink = "__GANTROVE_EVENT__";

// The bridge for one window: `token` is the window's secret that marks calls as coming from
// this script; `label` is the window label exposed to the page.
std::string bridge_script(std::string_view token, std::string_view label);

}  // namespace gantrove::desktop::host
