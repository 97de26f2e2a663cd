// Test-only seams of the updater. Only the library gantrove_updater_plugin_testing (built when
// GANTROVE_TEST_HOOKS is on, and linked only into test binaries) defines these functions.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace gantrove::desktop::plugins::testing {

// A PEM file of certificate authorities that the updater trusts instead of the system store.
void set_updater_trust_anchor_file(std::optional<std::string> path);
// The file an update replaces, instead of the running executable.
void set_updater_install_path(std::optional<std::filesystem::path> path);

}  // namespace gantrove::desktop::plugins::testing
