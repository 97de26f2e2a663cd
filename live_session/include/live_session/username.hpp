// The one user-name rule of "live_connect" and "live_like_total".
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace gantrove::live_session {

inline constexpr std::string_view kInvalidLiveUsername =
    "Enter a valid public TikTok username (letters, numbers, dots or underscores).";

// Trims white space, removes every leading "@", then requires 2 to 24 bytes of A-Z, a-z, 0-9,
// "." and "_". The error is the sentence for the user.
std::expected<std::string, std::string> clean_live_username(std::string_view given);

}  // namespace gantrove::live_session
