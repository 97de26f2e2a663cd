// The local overlay server: a small blocking HTTP/1.1 server on 127.0.0.1 that serves the OBS
// pages, their event streams, the media store and the test tone.
#pragma once

#include "overlay_server/state.hpp"

#include <cstdint>

namespace gantrove::overlay {

inline constexpr std::uint16_t kOverlayServerPort = 47831;

// Binds 127.0.0.1:47831, records the port in `state` and starts the accept thread. Never fails
// towards the caller: a failure is written to standard error and the port record stays empty.
void start_overlay_server(OverlayServerHandle state);

// The same on another port (0 picks a free one); for tests and benchmarks.
void start_overlay_server_on(OverlayServerHandle state, std::uint16_t port);

}  // namespace gantrove::overlay
