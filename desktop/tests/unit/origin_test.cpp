#include "desktop/origin.hpp"

#include "desktop/core.hpp"

#include <gtest/gtest.h>

namespace gantrove::desktop {
namespace {

TEST(AppPage, OnlyTheAppOriginAndTheDevelopmentServer) {
  const auto dev = origin_of("http://localhost:1420/");
  ASSERT_TRUE(dev);
  struct Case {
    const char* url;
    bool app;       // a page of the application without a development server
    bool with_dev;  // ... and with the development server at http://localhost:1420/
  };
  const Case cases[] = {
      // the app origin: host without case, no port; user info and the rest of the URL do not count
      {"gantrove-app://localhost/index.html", true, true},
      {"gantrove-app://localhost", true, true},
      {"GANTROVE-APP://LocalHost/index.html?x#y", true, true},
      {"gantrove-app://localhost:/x", true, true},
      {"gantrove-app://evil.example@localhost/x", true, true},
      {"gantrove-app://localhost/index.html?progress=100%", true, true},
      // other ports, hosts and schemes
      {"gantrove-app://localhost:0/x", false, false},
      {"gantrove-app://localhost:443/x", false, false},
      {"gantrove-app://localhost:99999/x", false, false},
      {"gantrove-app://localhost@evil.example/x", false, false},
      {"gantrove-app://localhost.evil.example/x", false, false},
      {"gantrove-app://localhost./x", false, false},
      {"gantrove-app://local%68ost/x", false, false},
      {"gantrove-app://localhost%2f/x", false, false},
      {"gantrove-app://localhost\\@evil/x", false, false},
      {"gantrove-app://[::1]/x", false, false},
      {"gantrove-app://local host/x", false, false},
      {"gantrove-app://locälhost/x", false, false},
      {"gantrove-app-x://localhost/x", false, false},
      {"gantrove://localhost/x", false, false},
      // no host: documents that are not pages of any server
      {"gantrove-app:localhost/x", false, false},
      {"gantrove-app:///x", false, false},
      {"about:blank", false, false},
      {"data:text/html,hi", false, false},
      {"blob:gantrove-app://localhost/0", false, false},
      {"file://localhost/etc/passwd", false, false},
      {"javascript:alert(1)", false, false},
      {"index.html", false, false},
      {"", false, false},
      // the development server: its scheme, host and port exactly (port 80/443 by default)
      {"http://localhost:1420/index.html", false, true},
      {"HTTP://LOCALHOST:01420", false, true},
      {"http://evil.example@localhost:1420/", false, true},
      {"http://localhost:1421/", false, false},
      {"http://localhost/", false, false},
      {"https://localhost:1420/", false, false},
      {"ws://localhost:1420/", false, false},
      {"http://127.0.0.1:1420/", false, false},
      {"http://[::1]:1420/", false, false},
      {"http://localhost.:1420/", false, false},
      {"http://localhost:1420@evil.example/", false, false},
      {"http://localhost:1420.evil.example/", false, false},
      {"http://localhost%2eevil:1420/", false, false},
      {"http://localhost\\@evil.example:1420/", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_app_page(c.url, std::nullopt), c.app) << c.url;
    EXPECT_EQ(is_app_page(c.url, dev), c.with_dev) << c.url;
  }
}

TEST(AppPage, OriginsSerializeWithoutDefaultPorts) {
  struct Case {
    const char* url;
    const char* origin;
  };
  const Case cases[] = {
      {"http://LOCALHOST:1420/app/?q#f", "http://localhost:1420"},
      {"http://localhost:80/", "http://localhost"},
      {"https://user:pw@example.com:443/x", "https://example.com"},
      {"gantrove-app://localhost/index.html", "gantrove-app://localhost"},
  };
  for (const auto& c : cases) {
    auto origin = origin_of(c.url);
    ASSERT_TRUE(origin) << c.url;
    EXPECT_EQ(origin->serialized(), c.origin) << c.url;
  }
}


TEST(FramePage, OnlyTheAdmittedPathOfTheAdmittedOrigin) {
  const std::vector<FramePage> pages = {{*origin_of("http://127.0.0.1:47831/"), "/overlay"}};
  struct Case {
    const char* url;
    bool admitted;
  };
  const Case cases[] = {
      {"http://127.0.0.1:47831/overlay", true},
      {"http://127.0.0.1:47831/overlay?config=%7B%7D&preview=1", true},
      {"http://127.0.0.1:47831/overlay/../overlay", true},  // the same path once normalised
      {"http://127.0.0.1:47831/overlay/", false},
      {"http://127.0.0.1:47831/Overlay", false},
      {"http://127.0.0.1:47831/sound-output", false},
      {"http://127.0.0.1:47832/overlay", false},
      {"https://127.0.0.1:47831/overlay", false},
      {"http://localhost:47831/overlay", false},
      {"http://127.0.0.1:47831@evil.example/overlay", false},
      {"not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_frame_page(c.url, pages), c.admitted) << c.url;
  EXPECT_FALSE(is_frame_page("http://127.0.0.1:47831/overlay", {}));
}

TEST(PageUrl, WindowsOpenOnlyPagesOfTheApplication) {
  const auto dev = origin_of("http://localhost:1420/");
  struct Case {
    const char* url;
    const char* loads;  // with the app origin as base
    bool page;          // ... which is one of the application's pages
  };
  const Case cases[] = {
      {"index.html", "gantrove-app://localhost/index.html", true},
      {"/index.html?game=wheel", "gantrove-app://localhost/index.html?game=wheel", true},
      {"index.html?next=data:text/html,x", "gantrove-app://localhost/index.html?next=data:text/html,x", true},
      {"", "gantrove-app://localhost/", true},
      {"gantrove-app://localhost/index.html?game=names", "gantrove-app://localhost/index.html?game=names", true},
      {"//localhost/index.html", "gantrove-app://localhost/index.html", true},
      // absolute URLs of anything else stand as they are, and are refused
      {"data:text/html,<script>alert(1)</script>", "data:text/html,<script>alert(1)</script>", false},
      {"DATA:text/html,x", "DATA:text/html,x", false},
      {"javascript:alert(1)", "javascript:alert(1)", false},
      {" \x01javascript:alert(1)", "javascript:alert(1)", false},
      {"java\tscript:alert(1)", "javascript:alert(1)", false},
      {"blob:gantrove-app://localhost/0", "blob:gantrove-app://localhost/0", false},
      {"about:blank", "about:blank", false},
      {"file:///etc/passwd", "file:///etc/passwd", false},
      {"https://example.com/", "https://example.com/", false},
      {"gantrove://auth/callback", "gantrove://auth/callback", false},
      {"x-1.b+c:y", "x-1.b+c:y", false},
      {"//evil.example/index.html", "gantrove-app://evil.example/index.html", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    std::string loads = resolve_page_url(c.url, kAppOrigin);
    EXPECT_EQ(loads, c.loads);
    EXPECT_EQ(is_app_page(loads, std::nullopt), c.page);
  }
  // Under the development server, paths are its own and the app origin stays a page.
  EXPECT_EQ(resolve_page_url("/index.html?game=wheel", "http://localhost:1420/"),
            "http://localhost:1420/index.html?game=wheel");
  EXPECT_EQ(resolve_page_url("//evil.example/", "http://localhost:1420/"), "http://evil.example/");
  EXPECT_FALSE(is_app_page(resolve_page_url("data:text/html,x", "http://localhost:1420/"), dev));
}

}  // namespace
}  // namespace gantrove::desktop
