// The release answers of the test seams. Weak, so that the test library's definitions win when
// a test binary links it; nothing else can change them.
#include "hooks.hpp"

namespace gantrove::desktop::plugins::updater::detail {

__attribute__((weak)) std::optional<std::string> test_trust_anchor_file() { return std::nullopt; }
__attribute__((weak)) std::optional<std::filesystem::path> test_install_path() { return std::nullopt; }

}  // namespace gantrove::desktop::plugins::updater::detail
