// Fuzzes the push road as the frame loop takes it: the input is one binary WebSocket message. A
// frame that opens (envelope, bounded inflate, response) has each of its messages dispatched, as
// the loop would before queueing the events. Besides the sanitizers, it checks that a decoded
// frame survives our own encoder unchanged, that every dispatch gives one or two events (a raw
// event keeping method and payload as they came), and that the acknowledgement the frame asks for
// decodes back to its log id and extension.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "live_client/websocket/frame.hpp"
#include "webcast/events.hpp"

using namespace gantrove;
using namespace gantrove::live::websocket;

namespace {

bool same(const WebcastPushFrame& a, const WebcastPushFrame& b) {
  return a.seq_id == b.seq_id && a.log_id == b.log_id && a.service == b.service && a.method == b.method &&
         a.headers == b.headers && a.payload_encoding == b.payload_encoding && a.payload_type == b.payload_type &&
         a.payload == b.payload;
}

void check_round_trip(std::span<const std::uint8_t> input) {
  const auto frame = decode_push_frame(input);
  if (!frame) return;
  const auto again = decode_push_frame(frame->encode());
  if (!again || !same(*frame, *again)) std::abort();
}

void check_dispatch(const WebcastMessage& message) {
  const webcast::EventList events = webcast::dispatch_webcast_message(message.type, message.payload);
  if (events.empty() || events.size() > 2) std::abort();
  if (const auto* raw = std::get_if<webcast::event::Raw>(&events[0])) {
    if (events.size() != 1 || raw->method != message.type || raw->payload != message.payload) std::abort();
  }
}

void check_ack(std::int64_t log_id, std::string_view internal_ext) {
  const auto ack = decode_push_frame(ack_frame(log_id, internal_ext));
  if (!ack || ack->payload_type != "ack" || ack->log_id != log_id ||
      std::string_view(reinterpret_cast<const char*>(ack->payload.data()), ack->payload.size()) != internal_ext)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  check_round_trip(input);
  std::int64_t log_id = 0;
  const auto response = open_push_frame(input, log_id);
  if (!response) return 0;
  if (response->needs_ack && !response->internal_ext.empty()) check_ack(log_id, response->internal_ext);
  for (const WebcastMessage& message : response->messages) check_dispatch(message);
  return 0;
}
