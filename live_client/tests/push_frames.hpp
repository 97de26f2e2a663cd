// Building push frames for tests, written field by field with the test-side protobuf writer so
// that they share no code with the client's encoder and decoder.
#pragma once

#include "gzip.hpp"
#include "pb_writer.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gantrove::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes gzip(const Bytes& plain) {
  const std::string packed = gzip(std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
  return Bytes(packed.begin(), packed.end());
}

// One WebcastMessage item: method name and payload.
struct Item {
  std::string method;
  Bytes payload;
};

struct ScriptedResponse {
  std::vector<Item> messages;
  std::string internal_ext;
  bool needs_ack = false;
};

inline Bytes response_bytes(const ScriptedResponse& scripted) {
  pbw::W w;
  for (const auto& m : scripted.messages) {
    w.m(1, pbw::W().s(1, m.method).s(2, std::string_view(reinterpret_cast<const char*>(m.payload.data()),
                                                          m.payload.size())));
  }
  if (!scripted.internal_ext.empty()) w.s(5, scripted.internal_ext);
  if (scripted.needs_ack) w.u(9, 1);
  return w.b;
}

// A push frame of the given payload type carrying `payload` as it is.
inline Bytes push_frame(std::string_view payload_type, const Bytes& payload, std::uint64_t log_id = 0) {
  pbw::W w;
  if (log_id) w.u(2, log_id);
  w.s(6, "pb").s(7, payload_type);
  w.s(8, std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
  return w.b;
}

// A "msg" frame carrying the response, gzip-compressed or plain.
inline Bytes msg_frame(const ScriptedResponse& scripted, bool gzipped, std::uint64_t log_id = 0) {
  const Bytes response = response_bytes(scripted);
  return push_frame("msg", gzipped ? gzip(response) : response, log_id);
}

// A WebcastChatMessage payload whose comment (field 3) is `text`.
inline Bytes chat_payload(std::string_view text) { return pbw::W().s(3, text).b; }

}  // namespace gantrove::test
