// Building push frames for tests, written field by field with the test-side protobuf writer so
// that they share no code with the client's encoder and decoder.
#pragma once

#include "pb_writer.hpp"

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace gantrove::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes gzip(const Bytes& plain) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  Bytes out(deflateBound(&z, plain.size()));
  z.next_in = const_cast<Bytef*>(plain.data());
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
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
