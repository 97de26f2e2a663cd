// Puts a verified package in place: the new executable is written next to the one it replaces,
// read back, made executable and renamed over it, so the old one stays whole until the rename.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace gantrove::desktop::plugins::updater {

// `package`: the gzip-compressed executable, its signature already verified.
std::expected<void, std::string> install_package(std::string_view package, const std::filesystem::path& target);

}  // namespace gantrove::desktop::plugins::updater
