// The LIVE status as the front end sees it: its states, its sentences and its JSON form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gantrove::live_session {

namespace state {
inline constexpr std::string_view kDisconnected = "disconnected";
inline constexpr std::string_view kConnecting = "connecting";
inline constexpr std::string_view kConnected = "connected";
inline constexpr std::string_view kReconnecting = "reconnecting";
inline constexpr std::string_view kError = "error";
}  // namespace state

namespace message {
inline constexpr std::string_view kNotConnected = "Not connected";
inline constexpr std::string_view kConnecting = "Connecting to TikTok LIVE\u2026";  // one ellipsis character
inline constexpr std::string_view kConnected = "Connected to TikTok LIVE";
inline constexpr std::string_view kLiveEnded = "TikTok LIVE has ended";
inline constexpr std::string_view kCouldNotConnect = "Could not connect: ";       // + the client error
inline constexpr std::string_view kConnectionEnded = "LIVE connection ended: ";  // + the client error
}  // namespace message

// Answers of "live_connect" when it refuses.
inline constexpr std::string_view kStatusUnavailable = "LIVE connection status is unavailable.";
inline constexpr std::string_view kSessionBusy =
    "Disconnect the current LIVE session before connecting another account.";

// Initially (and after "live_disconnect") not connected, with every other field empty or zero.
struct LiveStatus {
  std::string state{state::kDisconnected};
  std::string username;  // the cleaned name of the session being connected or last connected
  std::string message{message::kNotConnected};
  std::string room_id;
  std::int64_t viewer_count = 0;
  bool operator==(const LiveStatus&) const = default;
};

// "Reconnecting (<attempt>/<max>) in <delay>s"
std::string reconnecting_message(std::uint64_t delay_secs, std::uint32_t attempt, std::uint32_t max_attempts);

// Compact JSON with exactly these keys in this order: state, username, message, roomId,
// viewerCount. Never throws on text that is not UTF-8: such bytes are replaced.
std::string status_json(const LiveStatus& status);

}  // namespace gantrove::live_session
