#pragma once
// A tiny protobuf writer for building test payloads byte by byte. It shares no code with the reader
// under test and writes exactly what it is told, malformed input included.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pbw {

struct W {
  std::vector<std::uint8_t> b;

  W& bytes(std::initializer_list<int> raw) {
    for (int x : raw) b.push_back(static_cast<std::uint8_t>(x));
    return *this;
  }
  W& append(const W& other) {
    b.insert(b.end(), other.b.begin(), other.b.end());
    return *this;
  }
  W& varint(std::uint64_t v) {
    while (v >= 0x80) {
      b.push_back(static_cast<std::uint8_t>(v | 0x80));
      v >>= 7;
    }
    b.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  W& key(std::uint64_t field, int wire_type) { return varint(field << 3 | static_cast<unsigned>(wire_type)); }
  // field with wire type 0
  W& u(std::uint64_t field, std::uint64_t v) { return key(field, 0).varint(v); }
  // field with wire type 2 holding text or bytes
  W& s(std::uint64_t field, std::string_view text) {
    key(field, 2).varint(text.size());
    b.insert(b.end(), text.begin(), text.end());
    return *this;
  }
  // field with wire type 2 holding a nested record
  W& m(std::uint64_t field, const W& inner) {
    key(field, 2).varint(inner.b.size());
    return append(inner);
  }
  // the same with a declared length that differs from the body's size
  W& m_len(std::uint64_t field, std::uint64_t declared, const W& inner) {
    key(field, 2).varint(declared);
    return append(inner);
  }
  W& packed(std::uint64_t field, std::initializer_list<std::uint64_t> values) {
    W body;
    for (auto v : values) body.varint(v);
    return m(field, body);
  }
  W& fixed64(std::uint64_t field) { return key(field, 1).bytes({1, 2, 3, 4, 5, 6, 7, 8}); }
  W& fixed32(std::uint64_t field) { return key(field, 5).bytes({1, 2, 3, 4}); }

  std::span<const std::uint8_t> span() const { return b; }
};

}  // namespace pbw
