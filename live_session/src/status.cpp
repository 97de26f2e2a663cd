#include "live_session/status.hpp"
#include "common/json_text.hpp"

#include <nlohmann/json.hpp>

namespace gantrove::live_session {

std::string reconnecting_message(std::uint64_t delay_secs, std::uint32_t attempt, std::uint32_t max_attempts) {
  return "Reconnecting (" + std::to_string(attempt) + "/" + std::to_string(max_attempts) + ") in " +
         std::to_string(delay_secs) + "s";
}

std::string status_json(const LiveStatus& status) {
  // An ordered object: the front end's record has a fixed key order, not the byte order of the
  // other payloads.
  nlohmann::ordered_json json;
  json["state"] = status.state;
  json["username"] = status.username;
  json["message"] = status.message;
  json["roomId"] = status.room_id;
  json["viewerCount"] = status.viewer_count;
  return compact_json_text(json);
}

}  // namespace gantrove::live_session
