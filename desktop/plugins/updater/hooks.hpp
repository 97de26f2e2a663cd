// Seams that only test builds can set (desktop/plugins/updater_testing.hpp); release builds answer
// nothing: the system's certificate authorities and the running executable.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace gantrove::desktop::plugins::updater::detail {

std::optional<std::string> test_trust_anchor_file();
std::optional<std::filesystem::path> test_install_path();

}  // namespace gantrove::desktop::plugins::updater::detail
