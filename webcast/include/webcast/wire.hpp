#pragma once
// The protobuf wire reader behind every generated decoder.
//
// Rules: varints of at most ten bytes (a tenth byte above 1 is invalid), keys of at most 32 bits with
// wire types 0..5 and a non-zero field number, wire types checked on every known field, strings
// validated as UTF-8, nested records bounded by their length and a nesting budget that unknown groups
// share. A nested record's fields read from the whole payload; running past the record's own end is
// caught once its loop stops ("delimited length exceeded"). A record declared without fields is
// checked like any record and then dropped. Readers return false on a fault, leaving the fault in the
// Reader; each enclosing field adds its (message, field) context on the way out.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "webcast/box.hpp"

namespace gantrove::webcast {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t kTopLevelBudget = 100;

enum class FaultKind : std::uint8_t {
  Varint,          // "invalid varint"
  Nesting,         // "recursion limit reached"
  WireTypeValue,   // "invalid wire type value: N"
  KeyValue,        // "invalid key value: N"
  TagZero,         // "invalid tag value: 0"
  WrongWireType,   // "invalid wire type: Received (expected Expected)"
  Underflow,       // "buffer underflow"
  LengthExceeded,  // "delimited length exceeded"
  EndGroup,        // "unexpected end group tag"
  Utf8,            // "invalid string value: data is not UTF-8 encoded"
};

// Where a fault happened: the type whose field was being read and that field's schema name.
struct FaultContext {
  std::string_view message;
  std::string_view field;
  bool operator==(const FaultContext&) const = default;
};

struct DecodeFault {
  FaultKind kind = FaultKind::Varint;
  std::uint64_t value = 0;     // the key or wire type value, for the kinds that name one
  std::uint8_t received = 0;   // wrong wire type: the wire type met
  std::uint8_t expected = 0;   // wrong wire type: the wire type the field takes
  std::vector<FaultContext> contexts;  // innermost first

  std::string description() const;
  // "failed to decode Protobuf message: Outer... Inner.field: description" in context order.
  std::string text() const;
};

std::string_view wire_type_name(std::uint8_t wire_type) noexcept;

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool valid_utf8(const std::uint8_t* data, std::size_t size) noexcept;

// Result of decoding a whole payload into one type: the value or the fault. (No std::expected here:
// this library also builds with compilers whose library lacks it.)
template <class T>
class DecodeResult {
 public:
  explicit DecodeResult(T value) : ok_(true), value_(std::move(value)) {}
  explicit DecodeResult(DecodeFault fault) : ok_(false), fault_(std::move(fault)) {}
  bool ok() const noexcept { return ok_; }
  explicit operator bool() const noexcept { return ok_; }
  T& value() & { return value_; }
  const T& value() const& { return value_; }
  T&& value() && { return std::move(value_); }
  const DecodeFault& fault() const { return fault_; }

 private:
  template <class U>
  friend DecodeResult<U> decode_message(std::span<const std::uint8_t> payload);
  DecodeResult() : ok_(true) {}

  bool ok_;
  T value_{};
  DecodeFault fault_{};
};

namespace wire {

// The per-field fast paths are small; inlining them into the generated field switches pays off.
#define GANTROVE_WIRE_INLINE [[gnu::always_inline]] inline

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) noexcept : p(data), end(data + size) {}

  const std::uint8_t* p;
  const std::uint8_t* end;  // end of the whole payload
  DecodeFault fault;

  std::size_t left() const noexcept { return static_cast<std::size_t>(end - p); }

  bool fail(FaultKind kind, std::uint64_t value = 0);
  bool fail_wire_type(std::uint8_t received, std::uint8_t expected);
  // Adds the context of the field being read and passes the failure on.
  bool context(std::string_view message, std::string_view field);

  GANTROVE_WIRE_INLINE bool varint(std::uint64_t& out) {
    if (p < end && *p < 0x80) [[likely]] {
      out = *p++;
      return true;
    }
    return varint_slow(out);
  }

  GANTROVE_WIRE_INLINE bool key(std::uint32_t& field, std::uint8_t& wire_type) {
    std::uint64_t v = 0;
    if (p < end && *p < 0x80) [[likely]] {
      v = *p++;
    } else if (end - p > 1 && p[1] < 0x80) {
      v = (p[0] & 0x7fu) | (static_cast<std::uint64_t>(p[1]) << 7);
      p += 2;
    } else if (!varint_slow(v)) {
      return false;
    }
    if (v > 0xffffffffu) [[unlikely]]
      return fail(FaultKind::KeyValue, v);
    wire_type = static_cast<std::uint8_t>(v & 7);
    if (wire_type > 5) [[unlikely]]
      return fail(FaultKind::WireTypeValue, wire_type);
    field = static_cast<std::uint32_t>(v >> 3);
    if (field == 0) [[unlikely]]
      return fail(FaultKind::TagZero);
    return true;
  }

  // A length varint followed by that many bytes, which must all be in the payload.
  GANTROVE_WIRE_INLINE bool length(std::size_t& out) {
    std::uint64_t n;
    if (!varint(n)) return false;
    if (n > left()) [[unlikely]]
      return fail(FaultKind::Underflow);
    out = static_cast<std::size_t>(n);
    return true;
  }

  // Skips one unknown field (and, for a group, all it holds) under the given budget.
  bool skip(std::uint8_t wire_type, std::uint32_t field, std::uint32_t budget);

 private:
  bool varint_slow(std::uint64_t& out);
};

// ---- field readers -------------------------------------------------------------------------------

GANTROVE_WIRE_INLINE bool read_int32(Reader& r, std::uint8_t wt, std::int32_t& out) {
  if (wt != 0) [[unlikely]]
    return r.fail_wire_type(wt, 0);
  std::uint64_t v = 0;
  if (!r.varint(v)) return false;
  out = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  return true;
}

GANTROVE_WIRE_INLINE bool read_int64(Reader& r, std::uint8_t wt, std::int64_t& out) {
  if (wt != 0) [[unlikely]]
    return r.fail_wire_type(wt, 0);
  std::uint64_t v = 0;
  if (!r.varint(v)) return false;
  out = static_cast<std::int64_t>(v);
  return true;
}

GANTROVE_WIRE_INLINE bool read_bool(Reader& r, std::uint8_t wt, bool& out) {
  if (wt != 0) [[unlikely]]
    return r.fail_wire_type(wt, 0);
  std::uint64_t v = 0;
  if (!r.varint(v)) return false;
  out = v != 0;
  return true;
}

inline bool read_string(Reader& r, std::uint8_t wt, std::string& out) {
  if (wt != 2) [[unlikely]]
    return r.fail_wire_type(wt, 2);
  std::size_t n = 0;
  if (!r.length(n)) return false;
  if (!valid_utf8(r.p, n)) [[unlikely]]
    return r.fail(FaultKind::Utf8);
  out.assign(reinterpret_cast<const char*>(r.p), n);
  r.p += n;
  return true;
}

inline bool read_bytes(Reader& r, std::uint8_t wt, Bytes& out) {
  if (wt != 2) [[unlikely]]
    return r.fail_wire_type(wt, 2);
  std::size_t n = 0;
  if (!r.length(n)) return false;
  out.assign(r.p, r.p + n);
  r.p += n;
  return true;
}

inline bool read_repeated_string(Reader& r, std::uint8_t wt, std::vector<std::string>& out) {
  std::string item;
  if (!read_string(r, wt, item)) return false;
  out.push_back(std::move(item));
  return true;
}

inline bool read_repeated_bytes(Reader& r, std::uint8_t wt, std::vector<Bytes>& out) {
  Bytes item;
  if (!read_bytes(r, wt, item)) return false;
  out.push_back(std::move(item));
  return true;
}

// Repeated integers: one varint (wire type 0) or a packed run (wire type 2).
template <class Int>
bool read_repeated_int(Reader& r, std::uint8_t wt, std::vector<Int>& out) {
  std::uint64_t v = 0;
  if (wt == 0) {
    if (!r.varint(v)) return false;
    out.push_back(static_cast<Int>(static_cast<std::make_unsigned_t<Int>>(v)));
    return true;
  }
  if (wt != 2) [[unlikely]]
    return r.fail_wire_type(wt, 0);
  std::size_t n = 0;
  if (!r.length(n)) return false;
  const std::uint8_t* run_end = r.p + n;
  const std::size_t before = out.size();
  while (r.p < run_end) {
    if (!r.varint(v)) {
      out.resize(before);
      return false;
    }
    out.push_back(static_cast<Int>(static_cast<std::make_unsigned_t<Int>>(v)));
  }
  if (r.p != run_end) [[unlikely]] {
    out.resize(before);
    return r.fail(FaultKind::LengthExceeded);
  }
  return true;
}

// One length-delimited occurrence of a record field read at the given budget: the wire type and the
// budget are checked before anything is read, then read_body(body_end, budget - 1) reads the body.
// The body's fields read from the whole payload, so one that ran past the body's end is caught here.
template <class ReadBody>
GANTROVE_WIRE_INLINE bool read_delimited(Reader& r, std::uint8_t wt, std::uint32_t budget,
                                         ReadBody read_body) {
  if (wt != 2) [[unlikely]]
    return r.fail_wire_type(wt, 2);
  if (budget == 0) [[unlikely]]
    return r.fail(FaultKind::Nesting);
  std::size_t n = 0;
  if (!r.length(n)) return false;
  const std::uint8_t* body_end = r.p + n;
  if (!read_body(body_end, budget - 1)) return false;
  if (r.p != body_end) [[unlikely]]
    return r.fail(FaultKind::LengthExceeded);
  return true;
}

// merge_body(T&, Reader&, end, budget) is generated for every record type and found by argument-
// dependent lookup. The record readers below frame one length-delimited occurrence around it.
// read_record_into frames its body itself rather than through read_delimited: it runs for every
// record of every message, and measured a few per cent faster this way.
template <class T>
bool read_record_into(Reader& r, std::uint8_t wt, T& record, std::uint32_t budget) {
  if (wt != 2) [[unlikely]]
    return r.fail_wire_type(wt, 2);
  if (budget == 0) [[unlikely]]
    return r.fail(FaultKind::Nesting);
  std::size_t n = 0;
  if (!r.length(n)) return false;
  const std::uint8_t* body_end = r.p + n;
  if (!merge_body(record, r, body_end, budget - 1)) return false;
  if (r.p != body_end) [[unlikely]]
    return r.fail(FaultKind::LengthExceeded);
  return true;
}

template <class T>
bool read_record(Reader& r, std::uint8_t wt, Box<T>& record, std::uint32_t budget) {
  if (wt != 2) [[unlikely]]
    return r.fail_wire_type(wt, 2);
  return read_record_into(r, wt, record.ensure(), budget);
}

template <class T>
bool read_repeated_record(Reader& r, std::uint8_t wt, std::vector<T>& out, std::uint32_t budget) {
  if (wt != 2) [[unlikely]]
    return r.fail_wire_type(wt, 2);
  if (!read_record_into(r, wt, out.emplace_back(), budget)) {
    out.pop_back();
    return false;
  }
  return true;
}

// A record declared without fields: one occurrence is checked as a record whose every field is
// unknown (valid keys, complete fields, the last one ending at the record's end) and then dropped.
// budget is that of the record holding the field.
inline bool merge_empty_record(std::uint8_t wt, Reader& r, std::uint32_t budget) {
  return read_delimited(r, wt, budget, [&](const std::uint8_t* body_end, std::uint32_t inner) {
    while (r.p < body_end) {
      std::uint32_t field = 0;
      std::uint8_t fwt = 0;
      if (!r.key(field, fwt) || !r.skip(fwt, field, inner)) return false;
    }
    return true;
  });
}

// A repeated record without fields keeps only the number of its occurrences.
inline bool read_empty_record_count(Reader& r, std::uint8_t wt, std::uint64_t& count,
                                    std::uint32_t budget) {
  if (!merge_empty_record(wt, r, budget)) return false;
  ++count;
  return true;
}

// The fields of one map entry: field 1 goes to read_key(r, wire type), field 2 to
// read_value(r, wire type, budget), any other is skipped; budget is the entry's own (one below the
// holder's).
template <class ReadKey, class ReadValue>
bool read_map_entry_fields(Reader& r, std::uint8_t wt, std::uint32_t budget, ReadKey read_key,
                           ReadValue read_value) {
  return read_delimited(r, wt, budget, [&](const std::uint8_t* body_end, std::uint32_t inner) {
    while (r.p < body_end) {
      std::uint32_t field = 0;
      std::uint8_t fwt = 0;
      if (!r.key(field, fwt)) return false;
      if (field == 1) {
        if (!read_key(r, fwt)) return false;
      } else if (field == 2) {
        if (!read_value(r, fwt, inner)) return false;
      } else if (!r.skip(fwt, field, inner)) {
        return false;
      }
    }
    return true;
  });
}

// One entry of a map field: a record whose field 1 is the key and field 2 the value. The pair goes
// into the map only once the whole entry has decoded; an equal key already there is replaced whole
// (the two values are not merged). A missing key or value is the default one.
template <class Key, class Value, class ReadKey>
bool read_map_entry(Reader& r, std::uint8_t wt, std::map<Key, Value>& out, std::uint32_t budget,
                    ReadKey read_key) {
  Key key{};
  Value value{};
  const bool ok = read_map_entry_fields(
      r, wt, budget, [&](Reader& in, std::uint8_t fwt) { return read_key(in, fwt, key); },
      [&](Reader& in, std::uint8_t fwt, std::uint32_t inner) {
        return read_record_into(in, fwt, value, inner);
      });
  if (!ok) return false;
  out.insert_or_assign(std::move(key), std::move(value));
  return true;
}

template <class Value>
bool read_string_map(Reader& r, std::uint8_t wt, std::map<std::string, Value>& out,
                     std::uint32_t budget) {
  return read_map_entry(r, wt, out, budget, read_string);
}

template <class Value>
bool read_int64_map(Reader& r, std::uint8_t wt, std::map<std::int64_t, Value>& out,
                    std::uint32_t budget) {
  return read_map_entry(r, wt, out, budget, read_int64);
}

// One entry of a map<int64, record without fields>: only the set of keys is kept (ordered as signed
// 64-bit integers); the value is checked by merge_empty_record. An equal key already there leaves the
// set as it is.
inline bool merge_battle_map_entry(Reader& r, std::uint8_t wt, std::set<std::int64_t>& keys,
                                   std::uint32_t budget) {
  std::int64_t key = 0;
  const bool ok = read_map_entry_fields(
      r, wt, budget, [&](Reader& in, std::uint8_t fwt) { return read_int64(in, fwt, key); },
      [](Reader& in, std::uint8_t fwt, std::uint32_t inner) {
        return merge_empty_record(fwt, in, inner);
      });
  if (!ok) return false;
  keys.insert(key);
  return true;
}

#undef GANTROVE_WIRE_INLINE

}  // namespace wire

// Decodes a whole payload as one top-level message of type T (budget 100 for its own fields).
template <class T>
DecodeResult<T> decode_message(std::span<const std::uint8_t> payload) {
  DecodeResult<T> result;  // decoded in place: no move of a large message afterwards
  wire::Reader r(payload.data(), payload.size());
  if (!merge_body(result.value_, r, r.end, kTopLevelBudget)) {
    result.ok_ = false;
    result.value_ = T{};
    result.fault_ = std::move(r.fault);
  }
  return result;
}

}  // namespace gantrove::webcast
