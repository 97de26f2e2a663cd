// Base64 (RFC 4648, with padding) for the plugins' binary payloads on the JSON bridge.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace gantrove::desktop::plugins {

std::string base64_encode(std::string_view bytes);
// Nothing when the text is not canonical base64 (wrong length, stray characters, bad padding).
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace gantrove::desktop::plugins
