// The text rules every module shares: UTF-8 validation and decoding, trimming of Unicode
// White_Space, ASCII case mapping, strict unsigned decimal numbers and the "*" glob.
#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gantrove::text {

// One step of a UTF-8 decoder: the code point at a position and the bytes it takes. A malformed
// sequence gives `valid` false, U+FFFD and the length of its longest well-formed prefix (at least
// one byte), so a decoder that goes on after it replaces each maximal ill-formed subpart once, as
// the WHATWG Encoding Standard's UTF-8 decoder does. Overlong forms, surrogates and code points
// above U+10FFFF are malformed.
struct Decoded {
  char32_t code_point;
  std::size_t size;
  bool valid;
};
Decoded decode_utf8_at(std::string_view s, std::size_t at);

bool valid_utf8(std::string_view s);

// The Unicode White_Space property (25 code points, among them TAB to CR, SPACE, NBSP, U+2028
// and U+3000; not U+200B or U+FEFF).
bool is_white_space(char32_t c);

// Removes leading and trailing White_Space. A malformed sequence is not white space: it stays,
// and trimming stops at it.
std::string_view trim_white_space(std::string_view s);

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
// Only ASCII letters change; every other byte, non-ASCII ones included, stays as it is.
std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);

// A whole text as an unsigned decimal number of type T: an optional leading "+", then one or more
// ASCII digits (leading zeros allowed), with a value that fits T. Nothing else is accepted: no
// sign "-", no white space, no empty text.
template <std::unsigned_integral T>
std::optional<T> parse_unsigned(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  T value{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return value;
}

inline std::optional<std::uint8_t> parse_u8(std::string_view s) { return parse_unsigned<std::uint8_t>(s); }

// "*" matches any run of bytes, the empty run included; every other byte matches itself (case
// matters, no other wildcard, no escapes).
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace gantrove::text
