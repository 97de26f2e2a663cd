// "live-event": the seven kinds of LIVE event the front end acts on (comment, gift, like, follow,
// share, join, subscribe), built from the client's decoded messages.
#pragma once

#include "webcast/events.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace gantrove::live_session {

// Every key of the event but `id` and `timestamp`. Nothing for a client event that is not one of
// the seven kinds, and for a gift message of a streak that is still running (only the message
// that ends a streak is forwarded, so that a streak counts once).
std::optional<nlohmann::json> live_event_fields(const webcast::LiveClientEvent& event);

// The finished payload: the fields with `id` and `timestamp` added, as compact JSON text with its
// keys in byte order. Never throws on text that is not UTF-8: such bytes are replaced.
std::string live_event_json(nlohmann::json fields, std::uint64_t id, std::int64_t timestamp_ms);

// Milliseconds since 1970-01-01 UTC by the computer's clock; 0 before 1970.
std::int64_t unix_millis_now();

}  // namespace gantrove::live_session
