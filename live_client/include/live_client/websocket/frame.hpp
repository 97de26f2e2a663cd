// The push connection's envelope: every binary WebSocket message holds one WebcastPushFrame;
// a "msg" frame carries a WebcastResponse (often gzip-compressed) whose WebcastMessage items each
// name a method and hold one encoded room event. Decoding follows the rules of the message schema
// (webcast/wire.hpp); every field is checked, used or not, and nothing partial is ever returned.
#pragma once

#include "live_client/error.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gantrove::live::websocket {

using Bytes = std::vector<std::uint8_t>;

struct WebcastPushFrame {
  std::int64_t seq_id = 0;
  std::int64_t log_id = 0;  // copied into the acknowledgement of this frame
  std::int64_t service = 0;
  std::int64_t method = 0;
  std::map<std::string, std::string> headers;
  std::string payload_encoding;
  std::string payload_type;  // "msg" for a frame that carries a WebcastResponse
  Bytes payload;

  // Exactly sized: fields in tag order, defaults left out, map entries in key order.
  Bytes encode() const;
};

struct WebcastMessage {
  std::string type;  // the method name
  Bytes payload;
  std::int64_t msg_id = 0;
  std::int32_t msg_type = 0;
  std::int64_t offset = 0;
  bool is_history = false;
};

struct WebcastResponse {
  std::vector<WebcastMessage> messages;
  std::string cursor;
  std::int64_t fetch_interval = 0;
  std::int64_t now = 0;
  std::string internal_ext;  // returned in the acknowledgement
  std::int32_t fetch_type = 0;
  std::map<std::string, std::string> route_params_map;
  std::int32_t heart_beat_duration = 0;
  bool needs_ack = false;
  std::string push_server;
  bool is_first = false;
  std::string history_comment_cursor;
  bool history_no_more = false;
};

// Whole frame or a Protobuf error.
std::expected<WebcastPushFrame, LiveClientError> decode_push_frame(std::span<const std::uint8_t> bytes);
std::expected<WebcastResponse, LiveClientError> decode_response(std::span<const std::uint8_t> bytes);

// The response carried by a "msg" frame, its payload inflated first when it is gzip; `log_id` is
// set to the frame's. Nothing for a frame that is dropped: undecodable, of another payload type,
// broken or oversized gzip, or a response that does not decode.
std::optional<WebcastResponse> open_push_frame(std::span<const std::uint8_t> bytes, std::int64_t& log_id);

// The room id as an unsigned 64-bit decimal number: an optional "+", then digits only.
// InvalidResponse "room_id parse u64: " and the reason otherwise.
std::expected<std::uint64_t, LiveClientError> parse_room_id(std::string_view room_id);

// The three frames the client sends.
std::expected<Bytes, LiveClientError> heartbeat_frame(std::string_view room_id);
std::expected<Bytes, LiveClientError> enter_room_frame(std::string_view room_id);
Bytes ack_frame(std::int64_t log_id, std::string_view internal_ext);

// Inflated payloads larger than this are refused: a few kilobytes of gzip could otherwise
// claim gigabytes before the decoder sees them.
inline constexpr std::size_t kMaxInflatedPayload = 16 * 1024 * 1024;

// One gzip stream (header, deflate data, checksum) inflated into memory; bytes after the end of
// the stream are ignored. Decode "gzip: " and the inflater's description on any fault, also when
// the result would pass `max_size`.
std::expected<Bytes, LiveClientError> inflate_gzip(std::span<const std::uint8_t> compressed,
                                                   std::size_t max_size = kMaxInflatedPayload);

}  // namespace gantrove::live::websocket
