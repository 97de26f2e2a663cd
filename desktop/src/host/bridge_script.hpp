// The page side of the bridge, injected at document start into the top frame of app pages.
//
// Pages see one frozen global, window.__GANTROVE__:
//   invoke(cmd, args = {}) -> Promise   resolves with the JSON answer, rejects with the JSON
//                                        value of the refusal (usually a sentence)
//   listen(event, handler) -> Promise<id>  handler({ event, id, payload }) per delivered event;
//                                        rejects (and drops the handler) when not granted
//   unlisten(event, id) -> Promise
//   emit(event, payload) -> Promise      to every window listening to `event`
//   emitTo(label, event, payload) -> Promise   to the window `label` only
//   label                                this window's label
// Event names: 1 to 128 characters of A-Z a-z 0-9 - / : _. listen/unlisten/emit/emitTo are the
// commands "plugin:event|listen|unlisten|emit|emit_to" and need the window's grants.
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
