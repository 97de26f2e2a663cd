#include "desktop/context.hpp"
#include "desktop/scope.hpp"

#include <gtest/gtest.h>

namespace gantrove::desktop {
namespace {

TEST(UrlScope, PatternComponents) {
  struct Case {
    const char* pattern;
    const char* url;
    bool match;
  };
  const Case cases[] = {
      // scheme: equal, case-insensitive on both sides
      {"https://h/*", "HTTPS://H/x", true},
      {"HTTPS://h/*", "https://h/x", true},
      {"https://h/*", "http://h/x", false},
      // host: a "*" label stands for one label; a leading one for one or more
      {"http://a.*.c/*", "http://a.b.c/", true},
      {"http://a.*.c/*", "http://a.b.x.c/", false},
      {"http://a.*.c/*", "http://a.c/", false},
      {"http://*.local/*", "http://x.y.local/", true},
      {"http://*.local/*", "http://local/", false},
      {"http://*.local/*", "http://x..local/", false},
      {"http://*.local/*", "http://x.local./", false},
      {"http://*/*", "http://[::1]/", true},
      {"http://[::1]:*/*", "http://[0:0::1]:9/", true},
      {"http://[::1]/*", "http://[::2]/", false},
      // numeric patterns match IPv4 addresses only
      {"http://10.*.*.*/*", "http://10.0.0.1/", true},
      {"http://10.*.*.*/*", "http://10.a.b.c/", false},
      {"http://10.*.*.*/*", "http://167772161/", true},
      {"http://127.0.0.1/*", "http://127.1/", true},
      // port: "*" any, a number that port (default ports compare by value), left out any
      {"http://h:*/*", "http://h:65535/", true},
      {"http://h:8080/*", "http://h:8080/", true},
      {"http://h:8080/*", "http://h:8081/", false},
      {"http://h:80/*", "http://h/", true},
      {"https://h/*", "https://h:8443/", true},
      // path: "*" any run; query and fragment are free
      {"https://h/a/*/c", "https://h/a/b/x/c", true},
      {"https://h/a/*", "https://h/a", false},
      {"https://h/a*", "https://h/a", true},
      {"https://h/a/*", "https://h/a/?q=1#f", true},
      {"https://h/a/b", "https://h/a/b?q", true},
      {"https://h/a/b", "https://h/a/b/", false},
      {"https://h/a/*", "https://h/a/../b", false},
      {"https://h", "https://h", true},
      // unusable patterns or URLs never match
      {"h/*", "https://h/", false},
      {"https://u@h/*", "https://u@h/", false},
      {"https://h:/*", "https://h/", false},
      {"https:///*", "https://h/", false},
      {"https://*/*", "https://", false},
      {"https://*/*", "mailto:x@h", false},
      {"https://*/*", "", false},
      // a backslash before the query is a "/" here but not to libcurl
      {"http://10.*.*.*/*", "http://10.0.0.1\\@evil.example/", false},
      {"https://h/a/*", "https://h/x\\..\\a/b", false},
      {"https://h/a/*", "https://h/a/b?q=\\#\\", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " vs " + c.url);
    EXPECT_EQ(url_matches_pattern(c.pattern, c.url), c.match);
  }
}

TEST(UrlScope, AuthorityChecksWindowCommandAndScope) {
  PermissionAuthority authority({
      Capability{"all", {"main", "tool-*"}, {Permission{"plugin:http|fetch", {"https://api.example/*"}}}},
      Capability{"main", {"main"}, {Permission{"plugin:http|fetch", {"http://127.0.0.1:*/*"}}}},
  });
  EXPECT_TRUE(authority.url_allowed("main", "plugin:http|fetch", "http://127.0.0.1:9/x"));
  EXPECT_TRUE(authority.url_allowed("tool-1", "plugin:http|fetch", "https://api.example/v1"));
  EXPECT_FALSE(authority.url_allowed("tool-1", "plugin:http|fetch", "http://127.0.0.1:9/x"));
  EXPECT_FALSE(authority.url_allowed("main", "plugin:http|fetch_send", "https://api.example/v1"));
  EXPECT_FALSE(authority.url_allowed("other", "plugin:http|fetch", "https://api.example/v1"));
}

}  // namespace
}  // namespace gantrove::desktop
