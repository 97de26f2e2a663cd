// The two room look-ups: user name to LIVE room, and room information.
#pragma once

#include "live_client/error.hpp"
#include "live_client/settings.hpp"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace gantrove::live::http {

struct ResolvedRoom {
  std::string room_id;  // never empty, never "0"
  std::string user_id;  // "" when the reply has none
};

struct RoomInfo {
  std::string title;
  std::int64_t user_count = 0;
  std::int64_t like_count = 0;
  std::int64_t total_user = 0;
  std::optional<std::string> stream_origin;
  std::optional<std::string> stream_hd;  // "hd", else "uhd"
  std::optional<std::string> stream_sd;
  std::optional<std::string> stream_ld;
  std::optional<std::string> stream_ao;
};

boost::asio::awaitable<std::expected<ResolvedRoom, LiveClientError>> fetch_room_id(
    std::string_view username, const LookupOptions& options);

boost::asio::awaitable<std::expected<RoomInfo, LiveClientError>> fetch_room_info(
    std::string_view room_id, const LookupOptions& options);

// The URLs the look-ups request, for a user name already cleaned and a room id; values from
// outside are percent-encoded.
std::string room_id_url(std::string_view username, const LookupOptions& options);
std::string room_info_url(std::string_view room_id, const LookupOptions& options);

// On a parsed reply.
std::string user_id_from_response(const nlohmann::json& reply);
// The integer at /data/liveRoom/status, else at /data/user/status; nothing when neither.
std::optional<std::int64_t> live_status_from_response(const nlohmann::json& reply);
// The string at /data/<quality>/main/flv of a parsed stream description.
std::optional<std::string> stream_url_for_quality(const nlohmann::json& stream_data,
                                                  std::string_view quality);

// The JSON reader's failure in the client's form.
JsonFailure json_failure(const nlohmann::json::parse_error& e);

}  // namespace gantrove::live::http
