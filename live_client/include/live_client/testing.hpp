// Test-only seams of the client. Only the library gantrove_live_client_testing (built when
// GANTROVE_TEST_HOOKS is on, and linked only into test binaries) defines these functions.
#pragma once

#include "live_client/settings.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace gantrove::live::testing {

// Replaces (or, with nullopt, restores) the process-wide default BaseUrls.
void set_process_base_urls(std::optional<BaseUrls> urls);

// A PEM file of certificate authorities that HTTPS requests trust instead of the system store.
void set_trust_anchor_file(std::optional<std::string> path);

// The time-out of each network step of a push connection attempt (name resolution, TCP connect,
// proxy exchange, TLS, WebSocket handshake) as the client task sets it; nullopt restores 30 s.
void set_step_timeout(std::optional<std::chrono::milliseconds> limit);

// The length of one second of the reconnect policy: its delays and the 30-second line between
// short and long cycles are counted in it. nullopt restores the real second.
void set_reconnect_second(std::optional<std::chrono::milliseconds> second);

}  // namespace gantrove::live::testing
