/*
 * Shared parts of the webcast Protobuf reader: wire-type names, the text of a decode fault, a
 * UTF-8 check for string fields, and the Reader's fault recording, slow varint path and field
 * skipping. Failing Reader methods store the fault's kind and details and return false, so a
 * caller can pass a failure up with a single return; the message and field contexts pushed on the
 * way out are printed by DecodeFault::text ahead of the description.
 */
#include "webcast/wire.hpp"

namespace gantrove::webcast {

std::string_view wire_type_name(std::uint8_t wire_type) noexcept {
  switch (wire_type) {
    case 0: return "Varint";
    case 1: return "SixtyFourBit";
    case 2: return "LengthDelimited";
    case 3: return "StartGroup";
    case 4: return "EndGroup";
    case 5: return "ThirtyTwoBit";
    default: return "Invalid";
  }
}

std::string DecodeFault::description() const {
  switch (kind) {
    case FaultKind::Varint: return "invalid varint";
    case FaultKind::Nesting: return "recursion limit reached";
    case FaultKind::WireTypeValue: return "invalid wire type value: " + std::to_string(value);
    case FaultKind::KeyValue: return "invalid key value: " + std::to_string(value);
    case FaultKind::TagZero: return "invalid tag value: 0";
    case FaultKind::WrongWireType: {
      std::string s = "invalid wire type: ";
      s += wire_type_name(received);
      s += " (expected ";
      s += wire_type_name(expected);
      s += ")";
      return s;
    }
    case FaultKind::Underflow: return "buffer underflow";
    case FaultKind::LengthExceeded: return "delimited length exceeded";
    case FaultKind::EndGroup: return "unexpected end group tag";
    case FaultKind::Utf8: return "invalid string value: data is not UTF-8 encoded";
  }
  return "invalid fault";
}

// Each context adds "message.field: " in the order it was pushed; one context {WebcastChatMessage,
// user} with an underflow gives "failed to decode Protobuf message: WebcastChatMessage.user:
// buffer underflow".
std::string DecodeFault::text() const {
  std::string s = "failed to decode Protobuf message: ";
  for (const auto& c : contexts) {
    s += c.message;
    s += '.';
    s += c.field;
    s += ": ";
  }
  s += description();
  return s;
}

// The decoders keep their own check rather than common/text.hpp's: the fuzz build compiles webcast
// alone, without common/, and this one is on the hot path of every string field (eight ASCII
// bytes per step, no code point assembled).
bool valid_utf8(const std::uint8_t* s, std::size_t n) noexcept {
  // An empty range (n == 0) is valid. The lead-byte checks below reject 0xc0, 0xc1, 0xf5 to 0xff
  // and bare continuation bytes 0x80 to 0xbf.
  const std::uint8_t* end = s + n;
  while (s < end) {
    // Eight ASCII bytes at a time while the text is plain ASCII.
    while (end - s >= 8) {
      std::uint64_t w;
      // memcpy reads the eight bytes whatever the alignment of s; the mask tests the top bit of
      // each, and any set bit falls through to the byte-wise path.
      std::memcpy(&w, s, 8);
      if (w & 0x8080808080808080ull) break;
      s += 8;
    }
    if (s >= end) break;
    const std::uint8_t b = *s;
    if (b < 0x80) {
      ++s;
      continue;
    }
    std::size_t need;
    std::uint8_t lo = 0x80, hi = 0xbf;  // bounds of the second byte
    if (b >= 0xc2 && b <= 0xdf) {
      need = 1;
    } else if (b >= 0xe0 && b <= 0xef) {
      need = 2;
      if (b == 0xe0) lo = 0xa0;        // no overlong forms
      else if (b == 0xed) hi = 0x9f;   // no surrogates
    } else if (b >= 0xf0 && b <= 0xf4) {
      need = 3;
      if (b == 0xf0) lo = 0x90;        // no overlong forms
      else if (b == 0xf4) hi = 0x8f;   // nothing above U+10FFFF
    } else {
      return false;
    }
    // The lead byte and its need continuation bytes must all lie before end; 0xe2 with only two
    // bytes left fails here rather than reading past the buffer.
    if (static_cast<std::size_t>(end - s) <= need) return false;
    if (s[1] < lo || s[1] > hi) return false;
    // Only the second byte has narrowed bounds; each later byte just needs the 10xxxxxx pattern.
    for (std::size_t i = 2; i <= need; ++i)
      if ((s[i] & 0xc0) != 0x80) return false;
    s += need + 1;
  }
  return true;
}

namespace wire {

bool Reader::fail(FaultKind kind, std::uint64_t value) {
  fault.kind = kind;
  fault.value = value;
  return false;
}

bool Reader::fail_wire_type(std::uint8_t received, std::uint8_t expected) {
  fault.kind = FaultKind::WrongWireType;
  fault.received = received;
  fault.expected = expected;
  return false;
}

bool Reader::context(std::string_view message, std::string_view field) {
  fault.contexts.push_back(FaultContext{message, field});
  return false;
}

bool Reader::varint_slow(std::uint64_t& out) {
  std::uint64_t v = 0;
  // Seven bits per byte, lowest group first: 0xac 0x02 gives 0x2c | (0x02 << 7) = 300. Nine bytes
  // carry 63 bits, so the tenth may add only bit 63 and must be 0 or 1.
  for (unsigned i = 0; i < 10; ++i) {
    if (p >= end) return fail(FaultKind::Varint);
    const std::uint8_t b = *p++;
    if (i == 9 && b > 1) return fail(FaultKind::Varint);
    v |= static_cast<std::uint64_t>(b & 0x7f) << (7 * i);
    if (b < 0x80) {
      out = v;
      return true;
    }
  }
  return fail(FaultKind::Varint);
}

bool Reader::skip(std::uint8_t wire_type, std::uint32_t field, std::uint32_t budget) {
  // budget bounds group nesting: fields inside a group are skipped with budget - 1, and reaching 0
  // is a Nesting fault.
  if (budget == 0) return fail(FaultKind::Nesting);
  switch (wire_type) {
    case 0: {
      std::uint64_t v = 0;
      return varint(v);
    }
    case 1:
      if (left() < 8) return fail(FaultKind::Underflow);
      p += 8;
      return true;
    case 5:
      if (left() < 4) return fail(FaultKind::Underflow);
      p += 4;
      return true;
    case 2: {
      std::size_t n = 0;
      // p moves by n with no check here, so this relies on length() refusing a length beyond the
      // bytes left.
      if (!length(n)) return false;
      p += n;
      return true;
    }
    case 3:
      // Inner fields are skipped until an end-group key, which must carry this group's own field
      // number; any other end-group is a fault, and a failing key() ends the skip.
      for (;;) {
        std::uint32_t inner_field = 0;
        std::uint8_t inner_wt = 0;
        if (!key(inner_field, inner_wt)) return false;
        if (inner_wt == 4) {
          if (inner_field == field) return true;
          return fail(FaultKind::EndGroup);
        }
        if (!skip(inner_wt, inner_field, budget - 1)) return false;
      }
    default:  // 4: an end of group outside any group
      return fail(FaultKind::EndGroup);
  }
}

}  // namespace wire
}  // namespace gantrove::webcast
