#include "live_client/http/get.hpp"
#include "live_client/http/ua.hpp"
#include "live_client/testing.hpp"

#include "fake_server.hpp"
#include "run.hpp"
#include "wait.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace gantrove;
using namespace gantrove::live;
using namespace gantrove::live::http;
using gantrove::test::FakeServer;
using gantrove::test::Response;
using gantrove::test::run;
using namespace std::chrono_literals;

namespace {

// Only the timeout is set; every other option keeps its default, so no cookie, proxy or fixed user
// agent applies unless a test sets it.
LookupOptions options(std::chrono::milliseconds timeout = test::kSoon) {
  LookupOptions o;
  o.timeout = timeout;
  return o;
}

// Drives the coroutine through the test helper run, so each call completes before the test goes
// on.
std::expected<GetResponse, LiveClientError> get(const LookupOptions& o, std::string url) {
  return run(http_get(o, std::move(url)));
}

FakeServer::Script answer(std::string body) {
  return [body](const test::Request&) { return Response::json(body); };
}

// Host is left out, so the comparisons cover just the order and presence of the remaining headers.
std::vector<std::string> header_names(const test::Request& r) {
  std::vector<std::string> names;
  for (const auto& [name, value] : r.headers) {
    if (name != "Host") names.push_back(name);
  }
  return names;
}

// The descriptors of this process whose peer is 127.0.0.1:<port>.
std::vector<int> sockets_connected_to(std::uint16_t port) {
  std::vector<int> fds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    // Entries in /proc/self/fd are named by descriptor number; getpeername fails for descriptors
    // that are not connected sockets, so those are skipped.
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) continue;
    if (peer.sin_family == AF_INET && ntohs(peer.sin_port) == port &&
        peer.sin_addr.s_addr == htonl(INADDR_LOOPBACK)) {
      fds.push_back(fd);
    }
  }
  return fds;
}

}  // namespace

TEST(HttpGet, SendsTheBrowserHeadersInOrderAndNothingElse) {
  FakeServer server(answer("ok"));
  auto r = get(options(), server.base_url() + "a/b?x=1&y=2");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "ok");
  auto req = server.requests().at(0);
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.target, "/a/b?x=1&y=2");
  // Exactly these three headers besides Host, in this order, and no Cookie when none is
  // configured.
  EXPECT_EQ(header_names(req), (std::vector<std::string>{"Accept", "User-Agent", "Referer"}));
  EXPECT_EQ(req.header("Accept"), "*/*");
  EXPECT_EQ(req.header("Referer"), "https://www.tiktok.com/");
  // With no fixed user agent, the value must be one of the built-in kUserAgents list.
  EXPECT_NE(std::find(kUserAgents.begin(), kUserAgents.end(), *req.header("User-Agent")),
            kUserAgents.end());
}

TEST(HttpGet, CookieAndUserAgentOptions) {
  FakeServer server(answer("ok"));
  struct Case {
    std::optional<std::string> cookie, user_agent;
    std::vector<std::string> names;
  };
  // An empty cookie sends no Cookie header, tabs and UTF-8 bytes in a cookie are sent as given,
  // and an empty user agent is sent as an empty value rather than replaced.
  const std::vector<Case> cases{
      {"", "Fixed/1.0", {"Accept", "User-Agent", "Referer"}},
      {"a=b;\tc=d \xC3\xA9", "Fixed/1.0", {"Accept", "User-Agent", "Referer", "Cookie"}},
      {std::nullopt, "", {"Accept", "User-Agent", "Referer"}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    LookupOptions o = options();
    o.cookie = cases[i].cookie;
    o.user_agent = cases[i].user_agent;
    ASSERT_TRUE(get(o, server.base_url()));
    auto req = server.requests().at(i);
    EXPECT_EQ(header_names(req), cases[i].names) << i;
    EXPECT_EQ(req.header("User-Agent"), cases[i].user_agent) << i;
    if (cases[i].names.size() == 4) {
      EXPECT_EQ(req.header("Cookie"), cases[i].cookie);
    }
  }
}

TEST(HttpGet, ControlBytesInHeaderValuesStopTheCallBeforeAnyRequest) {
  FakeServer server(answer("ok"));
  struct Case {
    std::optional<std::string> cookie, user_agent;
    ErrorKind kind;
  };
  // Bad cookie values fail as InvalidResponse with a fixed parse text, bad user agents as Http,
  // and in both cases no request reaches the server.
  const std::vector<Case> cases{
      {"a\nb", std::nullopt, ErrorKind::InvalidResponse},
      {"a\rb", std::nullopt, ErrorKind::InvalidResponse},
      {std::string("a\0b", 3), std::nullopt, ErrorKind::InvalidResponse},
      {"a\x7F", std::nullopt, ErrorKind::InvalidResponse},
      {"a\x1F", std::nullopt, ErrorKind::InvalidResponse},
      {std::nullopt, "ua\r\nX-Injected: 1", ErrorKind::Http},
      {std::nullopt, std::string("ua\0", 3), ErrorKind::Http},
      {std::nullopt, "ua\x7F", ErrorKind::Http},
  };
  for (const auto& c : cases) {
    LookupOptions o = options();
    o.cookie = c.cookie;
    o.user_agent = c.user_agent;
    auto r = get(o, server.base_url());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), c.kind);
    if (c.kind == ErrorKind::InvalidResponse) {
      EXPECT_EQ(r.error().text(), "invalid response: failed to parse header value");
    }
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpGet, AnyStatusIsReturnedWithItsBody) {
  // Error statuses come back as ordinary results, not errors; 204 checks that an empty body is
  // returned as empty.
  for (int status : {404, 429, 500, 204}) {
    FakeServer server([status](const test::Request&) {
      return Response::json(status == 204 ? "" : "body " + std::to_string(status), status);
    });
    auto r = get(options(), server.base_url());
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->status, status);
    EXPECT_EQ(r->body, status == 204 ? "" : "body " + std::to_string(status));
  }
}

TEST(HttpGet, DecodesTheBodyByItsCharset) {
  struct Case {
    std::optional<std::string> content_type;
    std::string body;
    std::string text;
  };
  // A declared charset (quoted or not) decodes the body; without one, or with an unknown one,
  // bytes are read as UTF-8 with U+FFFD replacing invalid ones; a UTF-8 byte order mark overrides
  // the declared charset and is stripped.
  const std::vector<Case> cases{
      {"text/plain; charset=windows-1252", "caf\xE9", "caf\u00E9"},
      {"text/plain; charset=\"latin1\"", "caf\xE9", "caf\u00E9"},
      {"text/plain", "caf\xE9", "caf\uFFFD"},
      {std::nullopt, "caf\xE9", "caf\uFFFD"},
      {"text/plain; charset=no-such", "caf\xE9", "caf\uFFFD"},
      {"application/json; charset=windows-1252", "\xEF\xBB\xBF" "caf\xC3\xA9", "caf\u00E9"},
      {"application/json; charset=utf-16", std::string("{\0}\0", 4), "{}"},
      {"text/plain; charset=shift_jis", "\x82\xA0", "\u3042"},
  };
  for (const auto& c : cases) {
    FakeServer server([&](const test::Request&) {
      Response r;
      if (c.content_type) r.headers.push_back({"Content-Type", *c.content_type});
      r.body = c.body;
      return r;
    });
    auto r = get(options(), server.base_url());
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->body, c.text) << c.content_type.value_or("(none)");
  }
}

// The first request is redirected with a Set-Cookie and the second answered with a gzip label on
// plain text: the body must come back as sent, and none of the three requests may carry Cookie or
// Accept-Encoding.
TEST(HttpGet, NoDecompressionAndNoCookieStore) {
  FakeServer server([](const test::Request& req) {
    if (req.path() == "/first") {
      Response r = Response::redirect("/second");
      r.headers.push_back({"Set-Cookie", "ttwid=abc; Path=/"});
      return r;
    }
    Response r = Response::json("not really gzip");
    r.headers.push_back({"Content-Encoding", "gzip"});
    r.headers.push_back({"Set-Cookie", "other=1; Path=/"});
    return r;
  });
  auto r = get(options(), server.base_url() + "first");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->body, "not really gzip");
  ASSERT_TRUE(get(options(), server.base_url() + "again"));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& req : requests) {
    EXPECT_EQ(req.count("Cookie"), 0u) << req.target;
    EXPECT_EQ(req.count("Accept-Encoding"), 0u);
  }
}

// hop/N answers with a redirect to hop/N-1 until hop/0 returns "final", so hop/10 takes 10
// redirects and 11 requests.
TEST(HttpGet, FollowsTenRedirectsButNotEleven) {
  FakeServer server([](const test::Request& req) {
    const std::string path = req.path();
    if (path.starts_with("/hop/")) {
      int left = std::stoi(path.substr(5));
      if (left > 0) return Response::redirect("/hop/" + std::to_string(left - 1));
      return Response::json("final");
    }
    return Response::json("?", 404);
  });
  auto ten = get(options(), server.base_url() + "hop/10");
  ASSERT_TRUE(ten) << ten.error().text();
  EXPECT_EQ(ten->status, 200);
  EXPECT_EQ(ten->body, "final");
  EXPECT_EQ(server.requests().size(), 11u);
  // After redirects the Referer stays the fixed value instead of becoming the previous URL.
  EXPECT_EQ(server.requests().back().header("Referer"), "https://www.tiktok.com/");

  auto eleven = get(options(), server.base_url() + "hop/11");
  ASSERT_FALSE(eleven);
  EXPECT_EQ(eleven.error().kind(), ErrorKind::Http);
  EXPECT_TRUE(eleven.error().text().starts_with("http: ")) << eleven.error().text();
  // hop/11 makes 11 requests, hop/11 down to hop/1, all answered by redirects, and the redirect to
  // hop/0 is refused.
  EXPECT_EQ(server.requests().size(), 11u + 11u);  // the 11th redirect is not followed
}

TEST(HttpGet, OneTimeOutCoversTheWholeRequest) {
  // A server that never answers, and one whose body keeps trickling in past the limit.
  FakeServer silent([](const test::Request&) {
    Response r;
    r.hang = true;
    return r;
  });
  auto r = get(options(300ms), silent.base_url());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Http);

  FakeServer slow([](const test::Request&) {
    Response r = Response::json(std::string(15, 'x'));
    r.piece_size = 1;
    r.piece_pause = 100ms;
    return r;
  });
  // 15 bytes at 100 ms apiece take about 1.5 s, so the 400 ms limit expires even though data keeps
  // arriving; the error text must include the URL.
  auto s = get(options(400ms), slow.base_url());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind(), ErrorKind::Http);
  EXPECT_NE(s.error().text().find(slow.base_url()), std::string::npos) << s.error().text();

  // The same trickle well inside the time-out arrives whole.
  auto ok = get(options(60s), slow.base_url());
  ASSERT_TRUE(ok) << ok.error().text();
  EXPECT_EQ(ok->body, std::string(15, 'x'));
}

TEST(HttpGet, AbortingTheTaskStopsTheTransfer) {
  FakeServer server([](const test::Request&) {
    Response r;
    r.hang = true;
    return r;
  });
  // Shared so the result stays valid for the coroutine wherever it ends relative to the test body.
  auto result = std::make_shared<std::optional<std::expected<GetResponse, LiveClientError>>>();
  const std::string url = server.base_url();
  Task task = spawn(Runtime::global(), [result, url](std::shared_ptr<Task::State>)
                                           -> boost::asio::awaitable<void> {
    *result = co_await http_get(options(std::chrono::minutes(10)), url);
  });
  // Waits until the request has arrived, so the abort below hits a transfer in progress.
  ASSERT_TRUE(server.wait_for_requests(1, test::kSoon));
  // The connection is not inherited by programs this process starts.
  const std::vector<int> connection = sockets_connected_to(server.port());
  ASSERT_EQ(connection.size(), 1u);
  EXPECT_TRUE(::fcntl(connection[0], F_GETFD) & FD_CLOEXEC);
  // After abort the task must finish, and the server must see exactly one hung connection closed
  // by the client.
  task.abort();
  EXPECT_TRUE(test::eventually([&] { return task.finished(); }));
  EXPECT_TRUE(test::eventually([&] { return server.hung_connections_closed_by_client() > 0; }));
  EXPECT_EQ(server.hung_connections_closed_by_client(), 1);
}

TEST(HttpGet, HttpsWithTheTestAuthorityOnly) {
  test::TestCa ca;
  FakeServer server(answer("secure"), &ca);
  ASSERT_TRUE(server.base_url().starts_with("https://127.0.0.1:"));

  // Without a trust anchor the test authority's certificate is rejected, failing as Http.
  auto untrusted = get(options(), server.base_url());
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().kind(), ErrorKind::Http);

  live::testing::set_trust_anchor_file(ca.ca_file());
  auto trusted = get(options(), server.base_url() + "x?y=1");
  auto by_name = get(options(), "https://localhost:" + std::to_string(server.port()) + "/");
  // Reset before the assertions, so a failing ASSERT does not leave the anchor set for later
  // tests.
  live::testing::set_trust_anchor_file(std::nullopt);
  ASSERT_TRUE(trusted) << trusted.error().text();
  EXPECT_EQ(trusted->body, "secure");
  ASSERT_TRUE(by_name) << by_name.error().text();
  EXPECT_EQ(server.requests().back().header("Referer"), "https://www.tiktok.com/");
}

TEST(HttpGet, ExplicitOrEnvironmentProxy) {
  FakeServer proxy(answer("via proxy"));
  // Nothing listens on port 1: only the proxy can answer.
  const std::string target = "http://127.0.0.1:1/room?x=1";

  LookupOptions o = options();
  o.proxy_url = proxy.base_url();
  auto r = get(o, target);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->body, "via proxy");
  // Through a proxy the request target is the full absolute URL, not just the path.
  EXPECT_EQ(proxy.requests().at(0).target, target);

  ::setenv("http_proxy", proxy.base_url().c_str(), 1);
  auto env = get(options(), target);
  ::unsetenv("http_proxy");
  ASSERT_TRUE(env) << env.error().text();
  EXPECT_EQ(proxy.requests().size(), 2u);

  // An explicit proxy is used even for hosts that the environment's no_proxy exempts.
  ::setenv("no_proxy", "127.0.0.1", 1);
  auto exempt = get(o, target);
  ::unsetenv("no_proxy");
  ASSERT_TRUE(exempt) << exempt.error().text();
  EXPECT_EQ(proxy.requests().size(), 3u);

  // A proxy that cannot be used fails the call; it never falls back to a direct request.
  FakeServer direct(answer("direct"));
  ::setenv("http_proxy", proxy.base_url().c_str(), 1);
  // A bad scheme and an empty string both fail even with http_proxy set, so an explicit proxy
  // never falls back to the environment or to a direct connection.
  for (const char* unusable : {"nonsense://127.0.0.1:9", ""}) {
    o.proxy_url = unusable;
    auto bad = get(o, direct.base_url());
    ASSERT_FALSE(bad) << unusable;
    EXPECT_EQ(bad.error().kind(), ErrorKind::Http) << unusable;
  }
  ::unsetenv("http_proxy");
  EXPECT_EQ(proxy.requests().size(), 3u);
  EXPECT_TRUE(direct.requests().empty());
}
