#include "desktop/page_json.hpp"

#include <gtest/gtest.h>

namespace gantrove::desktop {
namespace {

TEST(PageJson, LoneSurrogateEscapesReadAsReplacementCharacters) {
  struct Case {
    const char* text;     // a JSON string as JSON.stringify writes it
    const char* reads;    // its value in UTF-8
  };
  const Case cases[] = {
      {R"("\ud800")", "\xEF\xBF\xBD"},
      {R"("\uDBFF")", "\xEF\xBF\xBD"},
      {R"("\udc00")", "\xEF\xBF\xBD"},
      {R"("a\ud800b")", "a\xEF\xBF\xBD" "b"},
      {R"("\ud800\ud800")", "\xEF\xBF\xBD\xEF\xBF\xBD"},              // two highs: neither has its pair
      {R"("\udc00\ud800")", "\xEF\xBF\xBD\xEF\xBF\xBD"},              // low before high
      {R"("\ud800\u0041")", "\xEF\xBF\xBD" "A"},
      {R"("\ud800\n")", "\xEF\xBF\xBD\n"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},                      // a pair stays one character
      {R"("\uD83D\uDE00\udE00")", "\xF0\x9F\x98\x80\xEF\xBF\xBD"},   // a pair, then a lone low
      {R"("\ud800\ud83d\ude00")", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},   // a lone high, then a pair
      {R"("\\ud800")", "\\ud800"},                                    // an escaped backslash, then text
      {R"("\\\ud800")", "\\\xEF\xBF\xBD"},
      {R"("\u00e9\uFFFD")", "\xC3\xA9\xEF\xBF\xBD"},
      {R"("\ud800\u")", nullptr},                                     // still not JSON
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Json value = parse_page_json(c.text);
    if (!c.reads) {
      EXPECT_TRUE(value.is_discarded());
      continue;
    }
    ASSERT_TRUE(value.is_string());
    EXPECT_EQ(value.get<std::string>(), c.reads);
  }
}

TEST(PageJson, OnlyEscapesInsideTextsChange) {
  // A call as the bridge sends it: keys and nested values are mended alike, the rest is untouched.
  Json call = parse_page_json(R"({"t":"tok","c":"publish_overlay_event","a":{"event":{"text":"\ud800",)"
                              R"("k\udfff":["\\u", 1.5e3, null]}}})");
  ASSERT_FALSE(call.is_discarded());
  EXPECT_EQ(call["a"]["event"]["text"], "\xEF\xBF\xBD");
  EXPECT_EQ(call["a"]["event"]["k\xEF\xBF\xBD"], Json::parse(R"(["\\u", 1500.0, null])"));
  EXPECT_EQ(mend_lone_surrogates(R"({"a":"\u0041\\"})"), R"({"a":"\u0041\\"})");
  EXPECT_TRUE(parse_page_json("").is_discarded());
}

}  // namespace
}  // namespace gantrove::desktop
