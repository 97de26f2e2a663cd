#include "live_client/text.hpp"

#include <gtest/gtest.h>

using namespace gantrove::live::text;
using namespace std::string_literals;

TEST(Text, PercentEncodesAllButTheUnreservedSet) {
  EXPECT_EQ(percent_encode("Az09-._~"), "Az09-._~");
  EXPECT_EQ(percent_encode("America/New_York"), "America%2FNew_York");
  EXPECT_EQ(percent_encode("a&b=c#d e+\xC3\xA9"), "a%26b%3Dc%23d%20e%2B%C3%A9");
}

TEST(Text, CharsetParameter) {
  EXPECT_EQ(charset_parameter("text/html; charset=windows-1252"), "windows-1252");
  EXPECT_EQ(charset_parameter("text/html;CharSet=\"ISO-8859-1\";x=y"), "ISO-8859-1");
  EXPECT_EQ(charset_parameter("text/html; format=flowed; charset=utf-8"), "utf-8");
  EXPECT_EQ(charset_parameter("text/html"), std::nullopt);
  EXPECT_EQ(charset_parameter("text/html; x=\"a;charset=b\""), std::nullopt);
  EXPECT_EQ(charset_parameter(""), std::nullopt);
}

TEST(Text, LabelsFollowTheEncodingStandard) {
  EXPECT_EQ(encoding_for_label(" Latin1\t"), "windows-1252");
  EXPECT_EQ(encoding_for_label("US-ASCII"), "windows-1252");
  EXPECT_EQ(encoding_for_label("utf8"), "UTF-8");
  EXPECT_EQ(encoding_for_label("utf-16"), "UTF-16LE");
  EXPECT_EQ(encoding_for_label("gb2312"), "GBK");
  EXPECT_EQ(encoding_for_label("iso-2022-kr"), "replacement");
  EXPECT_EQ(encoding_for_label("utf-7"), std::nullopt);
  EXPECT_EQ(encoding_for_label("bogus"), std::nullopt);
}

TEST(Text, DecodeTable) {
  struct Case {
    std::string bytes;
    std::string encoding;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"caf\xE9", "windows-1252", "caf\u00E9"},
      {"caf\xE9", "UTF-8", "caf\uFFFD"},
      {"caf\xE9", "unknown-name", "caf\uFFFD"},
      {"\xEF\xBB\xBF" "caf\xC3\xA9", "windows-1252", "caf\u00E9"},   // BOM wins over the label
      {"\xFF\xFE" "a\0\xE9\0"s, "windows-1252", "a\u00E9"},
      {std::string("\xFE\xFF\0a\xD8\x3D\xDE\x00", 8), "UTF-8", "a\U0001F600"},
      {std::string("a\0\x00\xD8", 4), "UTF-16LE", "a\uFFFD"},        // lone lead surrogate
      {std::string("a\0b", 3), "UTF-16LE", "a\uFFFD"},               // odd byte
      {"\xE0\x80\x80", "UTF-8", "\uFFFD\uFFFD\uFFFD"},
      {"\xF0\x9F\x98", "UTF-8", "\uFFFD"},                           // truncated sequence
      {"\xF0\x9F\x98" "a", "UTF-8", "\uFFFDa"},
      {"\xED\xA0\x80", "UTF-8", "\uFFFD\uFFFD\uFFFD"},               // surrogate
      {"\xA4", "ISO-8859-15", "\u20AC"},
      {"\xAA\xDE", "ISO-8859-16", "\u0218\u021A"},
      {"\xC1", "KOI8-R", "\u0430"},
      {"\xAE\xBE\xAD", "KOI8-U", "\u045E\u040E\u0491"},
      {"\xCA\xE0\xD9", "windows-1255", "\u05BA\u05D0\uFFFD"},
      {"a\x80" "b", "GBK", "a\u20ACb"},
      {"\x80\xC4\xE3\xFF", "gb18030", "\u20AC\u4F60\uFFFD"},
      {"\x80", "IBM866", "\u0410"},
      {"\xC0", "windows-1251", "\u0410"},
      {"\x8E", "macintosh", "\u00E9"},
      {"\x82\xA0", "Shift_JIS", "\u3042"},
      {"\xA4\xA2", "EUC-JP", "\u3042"},
      {"\x1B$B$\"\x1B(B", "ISO-2022-JP", "\u3042"},
      {"\xC4\xE3", "GBK", "\u4F60"},
      {"\xC4\xE3", "gb18030", "\u4F60"},
      {"\xA4\x40", "Big5", "\u4E00"},
      {"\xB0\xA1", "EUC-KR", "\uAC00"},
      {"\x80" "a", "x-user-defined", "\uF780a"},
      {"anything", "replacement", "\uFFFD"},
      {"", "replacement", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode(c.bytes, c.encoding), c.expected) << c.encoding << " " << c.bytes;
  }
}

TEST(Text, DecodeBodyTakesTheLabelOfTheContentType) {
  EXPECT_EQ(decode_body("\xE9", "text/plain; charset=latin1"), "\u00E9");
  EXPECT_EQ(decode_body("\xE9", "text/plain"), "\uFFFD");
  EXPECT_EQ(decode_body("\xE9", "text/plain; charset=no-such-thing"), "\uFFFD");
  EXPECT_EQ(decode_body("\xE9", ""), "\uFFFD");
}
