// The libcurl pieces every transfer shares: header checks made before sending, and the reading
// of response header lines.
#include "common/curl.hpp"

#include <gtest/gtest.h>

namespace gantrove::curl {
namespace {

TEST(Curl, HeaderNamesAndValuesThatCouldSplitARequest) {
  for (std::string_view name : {"Authorization", "X-Custom_1", "content-type", "!#$%&'*+-.^_`|~"})
    EXPECT_TRUE(header_name_valid(name)) << name;
  for (std::string_view name : std::initializer_list<std::string_view>{"", "X Y", "X:Y", "X\r\nY", "X\n", std::string_view("X\0", 2), "Ü", "(x)"})
    EXPECT_FALSE(header_name_valid(name)) << name;
  for (std::string_view value : {"", "a b\tc", "Bearer x=y", "\xC3\xBC"}) EXPECT_TRUE(header_value_valid(value));
  for (std::string_view value : std::initializer_list<std::string_view>{"a\rb", "a\nb", std::string_view("a\0b", 3), "a\r\nX-Injected: 1"})
    EXPECT_FALSE(header_value_valid(value));
}

TEST(Curl, ResponseHeaderLines) {
  using Kind = HeaderLine::Kind;
  struct Case {
    std::string_view raw;
    Kind kind;
    int status;
    std::string_view reason, name, value;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\n", Kind::status, 200, "OK", "", ""},
      {"HTTP/1.1 404 Not Found\r\n", Kind::status, 404, "Not Found", "", ""},
      {"HTTP/2 204\r\n", Kind::status, 204, "", "", ""},
      {"HTTP/1.1 2000 Odd\r\n", Kind::other, 0, "", "", ""},
      {"HTTP/1.1 20x Odd\r\n", Kind::other, 0, "", "", ""},
      {"Content-Type:  text/plain ; a=b \t\r\n", Kind::field, 0, "", "Content-Type", "text/plain ; a=b"},
      {"X-Empty:\r\n", Kind::field, 0, "", "X-Empty", ""},
      {"Location: http://h/a:b\n", Kind::field, 0, "", "Location", "http://h/a:b"},
      {": no name\r\n", Kind::other, 0, "", "", ""},
      {"\r\n", Kind::end, 0, "", "", ""},
  };
  for (const Case& c : cases) {
    HeaderLine line = parse_header_line(c.raw);
    EXPECT_EQ(line.kind, c.kind) << c.raw;
    EXPECT_EQ(line.status, c.status) << c.raw;
    EXPECT_EQ(line.reason, c.reason) << c.raw;
    EXPECT_EQ(line.name, c.name) << c.raw;
    EXPECT_EQ(line.value, c.value) << c.raw;
  }
}

}  // namespace
}  // namespace gantrove::curl
