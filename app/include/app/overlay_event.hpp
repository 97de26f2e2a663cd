// "publish_overlay_event": checks an overlay event by its type, encodes it once and offers it to
// every event stream of the local overlay server without waiting.
#pragma once

#include "desktop/core.hpp"
#include "overlay_server/state.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace gantrove::app {

// The body without the command layer: the number of streams that took the event (for a
// targeted type, of those registered under its overlay id), or the refusal sentence.
std::expected<std::uint64_t, std::string> broadcast_overlay_event(overlay::OverlayServerState& state,
                                                                  const desktop::Json& event);

// True for an absolute https URL on the MyInstants web host whose path begins "/media/sounds/".
bool is_myinstants_sound_url(std::string_view url);

// The command: state "state", argument "event".
void publish_overlay_event(desktop::Invocation& inv);

}  // namespace gantrove::app
