// The release answers of the test seams. Weak, so that the test library's definitions win when
// a test binary links it; nothing else can change them.
#include "live_client/settings.hpp"

namespace gantrove::live::detail {

__attribute__((weak)) std::optional<BaseUrls> test_base_urls() { return std::nullopt; }
__attribute__((weak)) std::optional<std::string> test_trust_anchor_file() { return std::nullopt; }
__attribute__((weak)) std::optional<std::chrono::milliseconds> test_step_timeout() { return std::nullopt; }
__attribute__((weak)) std::optional<std::chrono::milliseconds> test_reconnect_second() { return std::nullopt; }

}  // namespace gantrove::live::detail
