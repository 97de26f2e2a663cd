/*
 * Tests the UTF-8 and text helpers against ICU and against tables: decode_utf8_at must match ICU's
 * U8_NEXT on every one-, two- and three-byte input and on four-byte boundary cases, is_white_space
 * must match the White_Space property on every code point, and the tables pin down trimming, ASCII
 * case mapping, unsigned number parsing and glob matching. The anonymous helpers turn
 * decode_utf8_at into ICU comparisons and into a lossy replacing decoder.
 */
#include "common/text.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace gantrove::text;
using namespace std::string_literals;

namespace {

// ICU's decoder, which also stops at the maximal ill-formed subpart.
Decoded icu_decode(std::string_view s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  std::int32_t i = 0;
  UChar32 c;
  // U8_NEXT reads one code point at i, advances i past the bytes it consumed and sets c negative
  // when they are ill-formed; that is mapped to U+FFFD with valid false, the shape decode_utf8_at
  // returns.
  U8_NEXT(p, i, static_cast<std::int32_t>(s.size()), c);
  if (c < 0) return {0xFFFD, static_cast<std::size_t>(i), false};
  return {static_cast<char32_t>(c), static_cast<std::size_t>(i), true};
}

void expect_same_as_icu(std::string_view s) {
  Decoded ours = decode_utf8_at(s, 0), icu = icu_decode(s);
  ASSERT_EQ(ours.valid, icu.valid) << testing::PrintToString(std::string(s));
  ASSERT_EQ(ours.size, icu.size) << testing::PrintToString(std::string(s));
  ASSERT_EQ(ours.code_point, icu.code_point) << testing::PrintToString(std::string(s));
}

// Every malformed sequence replaced by U+FFFD, the way a lossy decoder built on the helper works.
std::string replaced(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    Decoded d = decode_utf8_at(s, i);
    // Each step appends the well-formed bytes unchanged or one U+FFFD for the whole ill-formed run
    // decode_utf8_at reports, so E2 82 E2 82 AC gives U+FFFD for E2 82 and then the euro sign.
    out += d.valid ? s.substr(i, d.size) : "\uFFFD";
    i += d.size;
  }
  return out;
}

}  // namespace

TEST(Text, DecoderAgreesWithIcuOnEveryShortSequence) {
  // v covers every three-byte value, highest byte first in seq; the one-byte prefix is checked
  // once per lead (low 16 bits zero) and the two-byte prefix once per first pair (low 8 bits
  // zero), so v = 0xE28200 also checks E2 82 but not E2 alone.
  for (std::uint32_t v = 0; v < (1u << 24); ++v) {
    const char seq[3] = {static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
    expect_same_as_icu(std::string_view(seq, 3));
    if ((v & 0xFFFF) == 0) expect_same_as_icu(std::string_view(seq, 1));
    if ((v & 0xFF) == 0) expect_same_as_icu(std::string_view(seq, 2));
  }
  // Four-byte forms around every lead, with the boundary values of each trail byte.
  const unsigned char trails[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  // Leads 0xEF to 0xF8 span the last three-byte lead, the four-byte leads F0 to F4 and the invalid
  // F5 to F8; the trail values sit on both edges of 80..8F, 90..9F and A0..BF and just outside the
  // continuation range.
  for (unsigned lead = 0xEF; lead <= 0xF8; ++lead)
    for (auto a : trails)
      for (auto b : trails)
        for (auto c : trails) {
          const char seq[4] = {static_cast<char>(lead), static_cast<char>(a), static_cast<char>(b),
                               static_cast<char>(c)};
          expect_same_as_icu(std::string_view(seq, 4));
        }
}

TEST(Text, WhiteSpaceIsTheUnicodeProperty) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c)
    ASSERT_EQ(is_white_space(c), static_cast<bool>(u_isUWhiteSpace(static_cast<UChar32>(c))))
        << std::hex << static_cast<std::uint32_t>(c);
}

TEST(Text, Utf8Table) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string replaced;
  };
  // E0 followed by 80 already fails (E0 needs A0..BF next), so each of its three bytes gets its
  // own replacement, while the truncated but so far well-formed F0 9F 98 counts as one.
  const Case cases[] = {
      {"", true, ""},
      {"caf\u00E9 \U0001F600\uFFFF\U0010FFFF"s + '\0', true, "caf\u00E9 \U0001F600\uFFFF\U0010FFFF"s + '\0'},
      {"caf\xE9", false, "caf\uFFFD"},
      {"\xC0\xA0", false, "\uFFFD\uFFFD"},                // an overlong space is no space
      {"\xE0\x80\x80", false, "\uFFFD\uFFFD\uFFFD"},
      {"\xED\xA0\x80", false, "\uFFFD\uFFFD\uFFFD"},      // surrogate
      {"\xF4\x90\x80\x80", false, "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xF0\x9F\x98", false, "\uFFFD"},                  // truncated: one replacement
      {"\xF0\x9F\x98" "a", false, "\uFFFDa"},
      {"\xE2\x82\xE2\x82\xAC", false, "\uFFFD\u20AC"},   // the next lead is not swallowed
      {"\x80\xBF", false, "\uFFFD\uFFFD"},
      {"\xF5\xFF", false, "\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    EXPECT_EQ(replaced(c.bytes), c.replaced) << testing::PrintToString(c.bytes);
  }
}

TEST(Text, TrimTable) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  // A malformed byte or an overlong form counts as non-space and stops the trim, and a stray 80
  // before U+3000 does not keep the space after it from being trimmed.
  const Case cases[] = {
      {" \t\u00A0\u2003@name\u3000\n", "@name"},
      {"a b", "a b"},
      {"\u200Bx", "\u200Bx"},  // zero width space is not White_Space
      {"\uFEFFx\uFEFF", "\uFEFFx\uFEFF"},  // nor is the byte order mark
      {"   ", ""},
      {"", ""},
      {"\x0B\x0C\r\u0085\u1680\u2028\u2029\u202F\u205Fk\u200A", "k"},
      {" \xFF ", "\xFF"},                   // malformed bytes stay and stop the trim
      {"\xE2\x80 x \xE2\x80", "\xE2\x80 x \xE2\x80"},
      {"\x80\u3000", "\x80"},               // a stray trail byte before a three-byte space
      {" \xC0\xA0", "\xC0\xA0"},            // overlong forms of a space are not trimmed
      {"\U0001F600\u00A0", "\U0001F600"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.text), c.trimmed) << testing::PrintToString(c.text);
}

TEST(Text, AsciiCaseTable) {
  struct Case {
    std::string text, lower, upper;
  };
  // The bytes 0x40, 0x5B, 0x60 and 0x7B border A..Z and a..z, so the second case tests the exact
  // range limits.
  const Case cases[] = {
      {"Content-TYPE", "content-type", "CONTENT-TYPE"},
      {"@[`{AZaz09", "@[`{azaz09", "@[`{AZAZ09"},  // the neighbours of A-Z and a-z stay
      // Non-ASCII bytes stay, whether they are letters (À, à, İ, ı) or not UTF-8 at all.
      {"\u00C0\u00E0\u0130\u0131k\xC3", "\u00C0\u00E0\u0130\u0131k\xC3", "\u00C0\u00E0\u0130\u0131K\xC3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ascii_lower(c.text), c.lower);
    EXPECT_EQ(ascii_upper(c.text), c.upper);
  }
}

TEST(Text, UnsignedNumberTable) {
  struct Case {
    std::string_view text;
    std::optional<std::uint8_t> u8;
    std::optional<std::uint64_t> u64;
  };
  constexpr auto kMax64 = std::numeric_limits<std::uint64_t>::max();
  // One leading '+' and any run of leading zeros are accepted; any other sign, space, point,
  // prefix or non-ASCII digit rejects the whole text, and one past the type's maximum (256 for u8,
  // 2^64 for u64) gives nullopt.
  const Case cases[] = {
      {"0", 0, 0},
      {"+7", 7, 7},
      {"255", 255, 255},
      {"000000000000000000000000255", 255, 255},
      {"256", std::nullopt, 256},
      {"18446744073709551615", std::nullopt, kMax64},
      {"18446744073709551616", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"++1", std::nullopt, std::nullopt},
      {"-0", std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt},
      {"1 ", std::nullopt, std::nullopt},
      {"1.0", std::nullopt, std::nullopt},
      {"0x1", std::nullopt, std::nullopt},
      {"\u0661", std::nullopt, std::nullopt},  // Arabic-Indic digit one
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_u8(c.text), c.u8) << c.text;
    EXPECT_EQ(parse_unsigned<std::uint64_t>(c.text), c.u64) << c.text;
  }
}

TEST(Text, GlobTable) {
  struct Case {
    std::string_view pattern;
    std::vector<std::string_view> matches, misses;
  };
  // Only '*' is special and matches any run, '/' and the empty run included; the last row, eight
  // stars against 44 a's with no b, must come back as a miss.
  const Case cases[] = {
      {"main", {"main"}, {"Main", "main2", "mai", ""}},
      {"", {""}, {"a"}},
      {"*", {"", "anything/at?all"}, {}},
      {"**", {"", "x"}, {}},
      {"overlay-*", {"overlay-", "overlay-1", "overlay-a-b"}, {"overlay", "Overlay-1"}},
      {"*-editor", {"sound-editor", "-editor"}, {"sound-editors"}},
      {"a*b*c", {"abc", "aXbYbZc", "abcbc"}, {"aXbYc-", "acb"}},
      {"/api/*/x", {"/api/a/b/x", "/api//x"}, {"/api/x"}},
      {"a?", {"a?"}, {"ab"}},  // "?" is a plain character
      {"*a*a*a*a*a*a*a*a*b", {"aaaaaaaab"}, {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}},
  };
  for (const auto& c : cases) {
    for (auto text : c.matches) EXPECT_TRUE(glob_match(c.pattern, text)) << c.pattern << " ~ " << text;
    for (auto text : c.misses) EXPECT_FALSE(glob_match(c.pattern, text)) << c.pattern << " ~ " << text;
  }
}
