/*
 * Reads and writes the protobuf frames of the push connection by hand. Decoding goes through
 * decode_top_level, which runs a merge_body reader over the whole buffer with the top-level
 * nesting budget and turns the reader's fault into a Protobuf error. open_push_frame chains that
 * with inflate_gzip to reach the response inside a "msg" frame. Encoding runs put_frame twice,
 * first into a Counter and then into a Filler over a buffer of the counted size. The heartbeat,
 * enter-room and ack frames are built on it through client_frame, after parse_room_id has checked
 * the room id text.
 */
#include "live_client/websocket/frame.hpp"

#include "webcast/wire.hpp"

#include <zlib.h>

#include <algorithm>
#include <charconv>

namespace gantrove::live::websocket {

using webcast::kTopLevelBudget;
using webcast::wire::Reader;

namespace {

// Converts the wire reader's fault into the error's own form. Each context becomes an owned
// message/field pair, kept in the same order, and the description text is produced once.
ProtobufFailure protobuf_failure(const webcast::DecodeFault& fault) {
  ProtobufFailure out;
  for (const auto& c : fault.contexts) out.contexts.push_back({std::string(c.message), std::string(c.field)});
  out.description = fault.description();
  return out;
}

// One entry of a map<string, string>: a record of key (field 1) and value (field 2). It goes
// into the map only once the whole entry has decoded; a later equal key replaces the earlier.
bool read_text_map_entry(Reader& r, std::uint8_t wt, std::map<std::string, std::string>& out,
                         std::uint32_t budget) {
  using namespace webcast;
  // A map entry is always a length-delimited record, so any other wire type is a fault. The budget
  // is checked before reading, so a remaining depth of zero rejects the entry itself.
  if (wt != 2) return r.fail_wire_type(wt, 2);
  if (budget == 0) return r.fail(FaultKind::Nesting);
  std::size_t n = 0;
  if (!r.length(n)) return false;
  // body_end marks where this entry stops. Fields are read until p reaches it, and unknown fields
  // are skipped with one level less of budget.
  const std::uint8_t* body_end = r.p + n;
  std::string key, value;
  while (r.p < body_end) {
    std::uint32_t field = 0;
    std::uint8_t fwt = 0;
    if (!r.key(field, fwt)) return false;
    if (field == 1 || field == 2) {
      // A repeated key or value field inside one entry overwrites the earlier one. A field that
      // never appears leaves its string default-constructed.
      if (!wire::read_string(r, fwt, field == 1 ? key : value)) return false;
    } else if (!r.skip(fwt, field, budget - 1)) {
      return false;
    }
  }
  // A field that reads past body_end leaves p beyond it, and that is reported as LengthExceeded
  // instead of being accepted.
  if (r.p != body_end) return r.fail(FaultKind::LengthExceeded);
  out.insert_or_assign(std::move(key), std::move(value));
  return true;
}

}  // namespace

// The three readers have the shape of the generated ones (webcast/messages.cpp): one branch per
// known field, the field's context added on a fault, everything else skipped.

bool merge_body(WebcastMessage& m, Reader& r, const std::uint8_t* end, std::uint32_t budget) {
  using namespace webcast::wire;
  // Each key is read and its field dispatched by number. A failed read gets the message and field
  // name attached through r.context. Unknown fields go to r.skip with the same budget, and a
  // failed skip returns at once with no context added.
  while (r.p < end) {
    std::uint32_t field = 0;
    std::uint8_t wt = 0;
    if (!r.key(field, wt)) return false;
    bool ok = true;
    std::string_view name;
    switch (field) {
      case 1: name = "type", ok = read_string(r, wt, m.type); break;
      case 2: name = "payload", ok = read_bytes(r, wt, m.payload); break;
      case 3: name = "msg_id", ok = read_int64(r, wt, m.msg_id); break;
      case 4: name = "msg_type", ok = read_int32(r, wt, m.msg_type); break;
      case 5: name = "offset", ok = read_int64(r, wt, m.offset); break;
      case 6: name = "is_history", ok = read_bool(r, wt, m.is_history); break;
      default:
        if (!r.skip(wt, field, budget)) return false;
    }
    // name stays empty only on the default branch, where ok is still true. A context is therefore
    // never added without a field name.
    if (!ok) return r.context("WebcastMessage", name);
  }
  return true;
}

namespace {

bool merge_body(WebcastPushFrame& m, Reader& r, const std::uint8_t* end, std::uint32_t budget) {
  using namespace webcast::wire;
  while (r.p < end) {
    std::uint32_t field = 0;
    std::uint8_t wt = 0;
    if (!r.key(field, wt)) return false;
    bool ok = true;
    std::string_view name;
    switch (field) {
      case 1: name = "seq_id", ok = read_int64(r, wt, m.seq_id); break;
      case 2: name = "log_id", ok = read_int64(r, wt, m.log_id); break;
      case 3: name = "service", ok = read_int64(r, wt, m.service); break;
      case 4: name = "method", ok = read_int64(r, wt, m.method); break;
      // Field 5 may appear many times; each occurrence is one map entry merged into headers.
      case 5: name = "headers", ok = read_text_map_entry(r, wt, m.headers, budget); break;
      case 6: name = "payload_encoding", ok = read_string(r, wt, m.payload_encoding); break;
      case 7: name = "payload_type", ok = read_string(r, wt, m.payload_type); break;
      case 8: name = "payload", ok = read_bytes(r, wt, m.payload); break;
      default:
        if (!r.skip(wt, field, budget)) return false;
    }
    if (!ok) return r.context("WebcastPushFrame", name);
  }
  return true;
}

bool merge_body(WebcastResponse& m, Reader& r, const std::uint8_t* end, std::uint32_t budget) {
  using namespace webcast::wire;
  while (r.p < end) {
    std::uint32_t field = 0;
    std::uint8_t wt = 0;
    if (!r.key(field, wt)) return false;
    bool ok = true;
    std::string_view name;
    switch (field) {
      // Each occurrence of field 1 adds one record to messages, decoded with the budget passed in
      // here.
      case 1: name = "messages", ok = read_repeated_record(r, wt, m.messages, budget); break;
      case 2: name = "cursor", ok = read_string(r, wt, m.cursor); break;
      case 3: name = "fetch_interval", ok = read_int64(r, wt, m.fetch_interval); break;
      case 4: name = "now", ok = read_int64(r, wt, m.now); break;
      case 5: name = "internal_ext", ok = read_string(r, wt, m.internal_ext); break;
      case 6: name = "fetch_type", ok = read_int32(r, wt, m.fetch_type); break;
      // Like headers above: each field-7 record is one entry, and a later equal key replaces the
      // earlier one.
      case 7: name = "route_params_map", ok = read_text_map_entry(r, wt, m.route_params_map, budget); break;
      case 8: name = "heart_beat_duration", ok = read_int32(r, wt, m.heart_beat_duration); break;
      case 9: name = "needs_ack", ok = read_bool(r, wt, m.needs_ack); break;
      case 10: name = "push_server", ok = read_string(r, wt, m.push_server); break;
      case 11: name = "is_first", ok = read_bool(r, wt, m.is_first); break;
      case 12: name = "history_comment_cursor", ok = read_string(r, wt, m.history_comment_cursor); break;
      case 13: name = "history_no_more", ok = read_bool(r, wt, m.history_no_more); break;
      default:
        if (!r.skip(wt, field, budget)) return false;
    }
    if (!ok) return r.context("WebcastResponse", name);
  }
  return true;
}

template <class T>
std::expected<T, LiveClientError> decode_top_level(std::span<const std::uint8_t> bytes) {
  // Starts from a default-constructed T, so fields absent from the bytes keep their defaults.
  T out;
  Reader r(bytes.data(), bytes.size());
  // The whole span is one body. Any fault, with the contexts the readers attached, becomes
  // error::Protobuf.
  if (!merge_body(out, r, r.end, kTopLevelBudget)) {
    return std::unexpected(error::Protobuf{protobuf_failure(r.fault)});
  }
  return out;
}

// The encoder runs twice over the same field list: once counting, once writing into a buffer
// of exactly the counted size.
struct Counter {
  // Counts the bytes a pass would write. The Filler below writes those same bytes through a raw
  // pointer.
  std::size_t size = 0;
  void byte(std::uint8_t) { ++size; }
  void bytes(std::span<const std::uint8_t> b) { size += b.size(); }
};

struct Filler {
  // out moves forward with each write and has no end bound, so a Filler pass must emit exactly
  // what the Counter pass counted for the same frame.
  std::uint8_t* out;
  void byte(std::uint8_t b) { *out++ = b; }
  void bytes(std::span<const std::uint8_t> b) { out = std::copy(b.begin(), b.end(), out); }
};

std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

template <class Sink>
void put_varint(Sink& sink, std::uint64_t v) {
  // Base-128 varint: the low 7 bits go first, and the high bit is set on every byte but the last.
  // For example, 300 is written as 0xAC 0x02.
  while (v >= 0x80) {
    sink.byte(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  sink.byte(static_cast<std::uint8_t>(v));
}

template <class Sink>
void put_int(Sink& sink, std::uint32_t field, std::int64_t value) {
  // Zero is left out entirely, so a frame with log_id 0 carries no field 2. A negative value goes
  // through the unsigned cast and is written as a 10-byte varint.
  if (value == 0) return;
  // The key for wire type 0 is just field << 3; field 4, for instance, gives 0x20.
  put_varint(sink, field << 3);
  put_varint(sink, static_cast<std::uint64_t>(value));
}

template <class Sink>
void put_bytes(Sink& sink, std::uint32_t field, std::span<const std::uint8_t> value) {
  if (value.empty()) return;
  // Wire type 2 is written as key, length, then the bytes. An empty value is dropped the same way
  // a zero int is. For example, field 6 holding "pb" gives 0x32 0x02 'p' 'b'.
  put_varint(sink, (field << 3) | 2);
  put_varint(sink, value.size());
  sink.bytes(value);
}

template <class Sink>
void put_entry(Sink& sink, std::uint32_t field, std::string_view key, std::string_view value) {
  // The entry's length must come before it, so a local Counter measures the key and value
  // sub-fields first. For key "a" and value "bc" that is 3 + 4 = 7 bytes. The same two calls then
  // write the sub-fields to the real sink.
  Counter entry;
  put_bytes(entry, 1, as_bytes(key));
  put_bytes(entry, 2, as_bytes(value));
  put_varint(sink, (field << 3) | 2);
  put_varint(sink, entry.size);
  put_bytes(sink, 1, as_bytes(key));
  put_bytes(sink, 2, as_bytes(value));
}

template <class Sink>
void put_frame(Sink& sink, const WebcastPushFrame& f) {
  // Fields go out in number order. Both the counting and the writing pass walk this same sequence,
  // so any change here affects them alike.
  put_int(sink, 1, f.seq_id);
  put_int(sink, 2, f.log_id);
  put_int(sink, 3, f.service);
  put_int(sink, 4, f.method);
  // One field-5 record is written per header, in the map's sorted key order.
  for (const auto& [key, value] : f.headers) put_entry(sink, 5, key, value);
  put_bytes(sink, 6, as_bytes(f.payload_encoding));
  put_bytes(sink, 7, as_bytes(f.payload_type));
  put_bytes(sink, 8, f.payload);
}

struct Appender {
  // Grows the vector directly, for payloads whose size is not needed ahead of time.
  Bytes& out;
  void byte(std::uint8_t b) { out.push_back(b); }
  void bytes(std::span<const std::uint8_t> b) { out.insert(out.end(), b.begin(), b.end()); }
};

// Field 1 (varint) holding the room id, left out for room 0.
void append_room_field(Bytes& payload, std::uint64_t room_id) {
  Appender sink{payload};
  // The unsigned id is reinterpreted as int64 and written back as the same 64 bits, so ids above
  // INT64_MAX still come out as their unsigned varint.
  put_int(sink, 1, static_cast<std::int64_t>(room_id));
}

// Every client frame gets payload_encoding "pb" and the given payload_type. Only acks pass a
// log_id; the other frames leave it at 0, so it is omitted.
Bytes client_frame(std::string_view payload_type, Bytes payload, std::int64_t log_id = 0) {
  WebcastPushFrame frame;
  frame.log_id = log_id;
  frame.payload_encoding = "pb";
  frame.payload_type = payload_type;
  frame.payload = std::move(payload);
  return frame.encode();
}

}  // namespace

// The Counter's total sizes the vector exactly, and the Filler then writes into it without any
// reallocation.
Bytes WebcastPushFrame::encode() const {
  Counter counter;
  put_frame(counter, *this);
  Bytes out(counter.size);
  Filler filler{out.data()};
  put_frame(filler, *this);
  return out;
}

std::expected<WebcastPushFrame, LiveClientError> decode_push_frame(std::span<const std::uint8_t> bytes) {
  return decode_top_level<WebcastPushFrame>(bytes);
}

std::expected<WebcastResponse, LiveClientError> decode_response(std::span<const std::uint8_t> bytes) {
  return decode_top_level<WebcastResponse>(bytes);
}

// Returns nullopt both for a failure and for a frame whose payload_type is not "msg", and the
// caller cannot tell these apart. log_id is set as soon as a "msg" frame decodes, even if its
// payload then fails.
std::optional<WebcastResponse> open_push_frame(std::span<const std::uint8_t> bytes, std::int64_t& log_id) {
  auto frame = decode_push_frame(bytes);
  if (!frame || frame->payload_type != "msg") return std::nullopt;
  log_id = frame->log_id;
  const Bytes& payload = frame->payload;
  // 0x1F 0x8B is the gzip magic. Anything else, including a payload shorter than two bytes, is
  // decoded as a plain response.
  const bool gzipped = payload.size() >= 2 && payload[0] == 0x1F && payload[1] == 0x8B;
  std::expected<WebcastResponse, LiveClientError> response;
  if (gzipped) {
    auto inflated = inflate_gzip(payload);
    if (!inflated) return std::nullopt;
    response = decode_response(*inflated);
  } else {
    response = decode_response(payload);
  }
  if (!response) return std::nullopt;
  return std::move(*response);
}

// Accepts decimal digits with at most one leading '+'. There is no whitespace and no '-'. An empty
// input and a lone "+" get different messages.
std::expected<std::uint64_t, LiveClientError> parse_room_id(std::string_view room_id) {
  auto fail = [](std::string_view reason) {
    return std::unexpected(error::InvalidResponse{"room_id parse u64: " + std::string(reason)});
  };
  if (room_id.empty()) return fail("cannot parse integer from empty string");
  std::string_view digits = room_id.starts_with('+') ? room_id.substr(1) : room_id;
  if (digits.empty()) return fail("invalid digit found in string");
  // Digit by digit, so that the first fault in reading order is the one reported.
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return fail("invalid digit found in string");
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checks before multiplying that value * 10 + digit cannot pass UINT64_MAX.
    // "18446744073709551615" fits: at the last digit, value 1844674407370955161 equals the bound
    // (…615 − 5) / 10. With a final 6 instead, the bound drops to …160 and the id is rejected.
    if (value > (UINT64_MAX - digit) / 10) return fail("number too large to fit in target type");
    value = value * 10 + digit;
  }
  return value;
}

std::expected<Bytes, LiveClientError> heartbeat_frame(std::string_view room_id) {
  auto id = parse_room_id(room_id);
  if (!id) return std::unexpected(std::move(id.error()));
  Bytes payload;
  // The heartbeat payload is only field 1; for room "0" it is empty.
  append_room_field(payload, *id);
  return client_frame("hb", std::move(payload));
}

std::expected<Bytes, LiveClientError> enter_room_frame(std::string_view room_id) {
  auto id = parse_room_id(room_id);
  if (!id) return std::unexpected(std::move(id.error()));
  // Field 4 = 12 (live id), field 5 = "audience" (identity), field 9 = "0".
  static constexpr std::uint8_t kFixed[] = {0x20, 0x0C, 0x2A, 0x08, 'a', 'u', 'd', 'i',
                                            'e',  'n',  'c',  'e',  0x4A, 0x01, '0'};
  Bytes payload;
  append_room_field(payload, *id);
  // The room field comes first, followed by the fixed bytes exactly as listed.
  payload.insert(payload.end(), std::begin(kFixed), std::end(kFixed));
  return client_frame("im_enter_room", std::move(payload));
}

// The ack carries the raw internal_ext bytes as its payload and the log_id of the frame it
// answers. An empty internal_ext gives a frame with no payload field.
Bytes ack_frame(std::int64_t log_id, std::string_view internal_ext) {
  auto ext = as_bytes(internal_ext);
  return client_frame("ack", Bytes(ext.begin(), ext.end()), log_id);
}

std::expected<Bytes, LiveClientError> inflate_gzip(std::span<const std::uint8_t> compressed,
                                                   std::size_t max_size) {
  auto fail = [](std::string_view why) {
    return std::unexpected(error::Decode{"gzip: " + std::string(why)});
  };
  z_stream z{};
  // 16 + MAX_WBITS makes zlib expect a gzip header and trailer instead of a zlib stream. The End
  // guard below calls inflateEnd on every return after a successful init.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return fail("cannot start the inflater");
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&z};

  Bytes out;
  z.next_in = const_cast<Bytef*>(compressed.data());
  z.avail_in = static_cast<uInt>(std::min<std::size_t>(compressed.size(), UINT32_MAX));
  // Grows with the output, a multiple of the input to start with, never past the limit + 1
  // (one byte more than allowed is enough to know the limit was passed).
  std::size_t capacity = std::min(max_size + 1, std::max<std::size_t>(compressed.size() * 4, 4096));
  for (;;) {
    out.resize(capacity);
    // total_out counts the bytes already produced, so each round resumes right after them. resize
    // keeps the earlier output.
    z.next_out = out.data() + z.total_out;
    z.avail_out = static_cast<uInt>(capacity - z.total_out);
    const int rc = inflate(&z, Z_NO_FLUSH);
    // This is checked before the return code, so an over-limit stream fails even if it ended in
    // this round. Because capacity never passes max_size + 1, one extra byte is enough to trip it.
    if (z.total_out > max_size) return fail("inflated payload larger than " + std::to_string(max_size) + " bytes");
    if (rc == Z_STREAM_END) break;
    if (rc == Z_NEED_DICT) return fail("a preset dictionary is not supported");
    if (rc == Z_DATA_ERROR || rc == Z_MEM_ERROR) return fail(z.msg ? z.msg : zError(rc));
    // There is output room left but no input: the stream stopped before its end marker.
    if (z.avail_out != 0 && z.avail_in == 0) return fail("unexpected end of file");
    // Capacity grows only when the output buffer filled up, doubling but capped at max_size + 1.
    if (z.avail_out == 0) capacity = std::min(max_size + 1, capacity * 2);
  }
  // Trims the buffer to the bytes actually produced.
  out.resize(z.total_out);
  return out;
}

}  // namespace gantrove::live::websocket
