// Test-only seams of the client. Only the library gantrove_live_client_testing (built when
// GANTROVE_TEST_HOOKS is on, and linked only into test binaries) defines these functions.
#pragma once

#include "live_client/settings.hpp"

#include <optional>
#include <string>

namespace gantrove::live::testing {

// Replaces (or, with nullopt, restores) the process-wide default BaseUrls.
void set_process_base_urls(std::optional<BaseUrls> urls);

// A PEM file of certificate authorities that HTTPS requests trust instead of the system store.
void set_trust_anchor_file(std::optional<std::string> path);

}  // namespace gantrove::live::testing
