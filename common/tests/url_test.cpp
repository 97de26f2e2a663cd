/*
 * Tests parse_url and the helpers beside it against browser-style parsing: normalisation of
 * scheme, host, port and path, the inputs it must refuse, resolution of references against a base,
 * percent-decoding and form encoding. Each row gives an input and the exact href or component that
 * must come out.
 */
#include "common/url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using gantrove::parse_url;
using gantrove::percent_decode;

namespace {

// One accepted input with its serialised href, the host as stored and whether host_is_ipv4 holds.
struct Parsed {
  const char* input;
  const char* href;
  const char* host;
  bool ipv4;
};

TEST(Url, ParsesAndNormalisesLikeBrowsers) {
  // Worked hosts: 0x7f.1 is hex 127 with the last part filling the remaining three bytes,
  // 2130706433 is 0x7F000001 and 012 is octal 10; a trailing dot is dropped, a non-numeric last
  // label keeps the host a name, and IPv6 hosts are not IPv4.
  const Parsed cases[] = {
      {"HTTP://ExAmple.COM:80/a/./b/../c?q=1#f", "http://example.com/a/c?q=1#f", "example.com", false},
      {"  https://h:443  ", "https://h/", "h", false},
      {"https://h:8443", "https://h:8443/", "h", false},
      // userinfo: the host is what follows the last "@"
      {"http://10.0.0.1@evil.example/", "http://10.0.0.1@evil.example/", "evil.example", false},
      {"http://a@b@c/", "http://a%40b@c/", "c", false},
      {"http://u:p@[::1]:8080/x", "http://u:p@[::1]:8080/x", "[::1]", false},
      // IPv4 in every notation ends up dotted; a name that merely starts with digits stays a name
      {"http://0x7f.1/", "http://127.0.0.1/", "127.0.0.1", true},
      {"http://2130706433/", "http://127.0.0.1/", "127.0.0.1", true},
      {"http://127.0.0.1./", "http://127.0.0.1/", "127.0.0.1", true},
      {"http://012.0.0.1/", "http://10.0.0.1/", "10.0.0.1", true},
      {"http://%31%30.0.0.1/", "http://10.0.0.1/", "10.0.0.1", true},
      {"http://10.1.2.3.evil.example/", "http://10.1.2.3.evil.example/", "10.1.2.3.evil.example", false},
      {"http://[::FFFF:1.2.3.4]:8080/", "http://[::ffff:102:304]:8080/", "[::ffff:102:304]", false},
      {"http://[2001:db8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/", "[2001:db8::1:0:0:1]", false},
      // lenient slashes, backslashes and dot segments in any spelling
      {"http:\\\\host\\a\\b", "http://host/a/b", "host", false},
      {"http:host/x", "http://host/x", "host", false},
      {"http://host/api/%2e%2E/secret", "http://host/secret", "host", false},
      {"http://host/api/..", "http://host/", "host", false},
      {"http://host/a b\t\n<", "http://host/a%20b%3C", "host", false},
      {"http://host?a'b#c d", "http://host/?a%27b#c%20d", "host", false},
      {"http://h/#x?y", "http://h/#x?y", "h", false},
      {"gantrove://auth/callback?code=A", "gantrove://auth/callback?code=A", "auth", false},
      {"file:///tmp/a", "file:///tmp/a", "", false},
      {"http:///x", "http://x/", "x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = parse_url(c.input);
    ASSERT_TRUE(url.has_value()) << url.error().message;
    EXPECT_EQ(url->href(), c.href);
    ASSERT_TRUE(url->host.has_value());
    EXPECT_EQ(*url->host, c.host);
    EXPECT_EQ(url->host_is_ipv4(), c.ipv4);
  }
}

TEST(Url, ComponentsAndPorts) {
  auto url = parse_url("https://user:pw@Example.com:8443/p/q?x=1#frag");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->username, "user");
  EXPECT_EQ(url->password, "pw");
  EXPECT_EQ(url->port, std::optional<std::uint16_t>(8443));
  EXPECT_EQ(url->path, "/p/q");
  EXPECT_EQ(url->query, std::optional<std::string>("x=1"));
  EXPECT_EQ(url->fragment, std::optional<std::string>("frag"));

  auto plain = parse_url("http://h/");
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->port);
  // Without an explicit port, port stays empty and effective_port supplies the scheme's default,
  // 80 for http.
  EXPECT_EQ(plain->effective_port(), std::optional<std::uint16_t>(80));
  EXPECT_FALSE(plain->query);

  auto opaque = parse_url("mailto:Someone@Example.com");
  ASSERT_TRUE(opaque);
  EXPECT_FALSE(opaque->host);
  // A scheme without "//" gives an opaque URL: no host, and the path keeps its case and its "@".
  EXPECT_EQ(opaque->path, "Someone@Example.com");
}

TEST(Url, RefusesWhatBrowsersRefuse) {
  // Refused: bad IPv4 parts (256, five parts, over 32 bits, 09 read as octal), ports above 65535
  // or not all digits, empty hosts, spaces, '<' or non-ASCII in hosts even when percent-encoded,
  // malformed IPv6 or IPv6 with a zone, and a file URL with userinfo.
  for (const char* input :
       {"", "example.com/x", "//host/x", "1http://h/", "http://", "http://user@/",
        "http://256.0.0.1/", "http://1.2.3.4.5/", "http://0x100000000/", "http://1.2.3.09/",
        "http://h:65536/", "http://h:8a/", "http://:80/", "http://exa mple/", "http://a<b/",
        "http://ex%20ample/", "http://b\xC3\xBC" "cher.example/", "http://[::1/", "http://[1::2::3]/",
        "http://[fe80::1%25eth0]/", "file://u@host/x"}) {
    SCOPED_TRACE(input);
    EXPECT_FALSE(parse_url(input).has_value());
  }
}

TEST(Url, PercentDecodeLeavesBrokenEscapes) {
  EXPECT_EQ(percent_decode("a%2Fb%2fc"), "a/b/c");
  // An escape with a non-hex digit or fewer than two digits is copied as it stands; valid ones
  // decode in either hex case, %00 to a NUL byte.
  EXPECT_EQ(percent_decode("%41%6a%zz%4"), "Aj%zz%4");
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%00x"), std::string("\0x", 2));
}

TEST(Url, ResolvesReferencesAgainstABase) {
  const auto base = parse_url("https://www.example.com:8443/en/list/?page=2#top");
  ASSERT_TRUE(base);
  // Relative paths resolve against the base's directory /en/list/, ".." climbs to /en/, a
  // scheme-relative reference keeps https but takes the new authority, "https:/x" with the base's
  // own scheme counts as relative, and a blank reference gives the base without its fragment.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"/en/instant/x/", "https://www.example.com:8443/en/instant/x/"},
      {"instant/x", "https://www.example.com:8443/en/list/instant/x"},
      {"../media/a b.mp3", "https://www.example.com:8443/en/media/a%20b.mp3"},
      {"\\media\\a.mp3", "https://www.example.com:8443/media/a.mp3"},
      {"//Other.Example/p?q", "https://other.example/p?q"},
      {"http://www.example.com/x", "http://www.example.com/x"},
      {"https:/x", "https://www.example.com:8443/x"},
      {"https://h/x", "https://h/x"},
      {"?page=3", "https://www.example.com:8443/en/list/?page=3"},
      {"#f", "https://www.example.com:8443/en/list/?page=2#f"},
      {"  \t", "https://www.example.com:8443/en/list/?page=2"},
      {"javascript:play('x')", "javascript:play('x')"},
  };
  for (const auto& [input, href] : cases) {
    auto url = parse_url(input, *base);
    ASSERT_TRUE(url) << input;
    EXPECT_EQ(url->href(), href) << input;
  }
  // A reference with an empty host, or a relative reference against an opaque base, has nothing to
  // resolve to.
  EXPECT_FALSE(parse_url("//", *base));
  EXPECT_FALSE(parse_url("x", *parse_url("mailto:a@b")));
}

TEST(Url, FormEncodingKeepsOnlyTheUnreservedBytes) {
  // Alphanumerics and *-._ stay, space becomes '+', and every other byte, '~' and the UTF-8 bytes
  // included, becomes %XX with upper-case hex.
  EXPECT_EQ(gantrove::form_urlencode("a b&c=d*-._~+/%\xC3\xA9"), "a+b%26c%3Dd*-._%7E%2B%2F%25%C3%A9");
  EXPECT_EQ(gantrove::form_urlencode(""), "");
}

}  // namespace
