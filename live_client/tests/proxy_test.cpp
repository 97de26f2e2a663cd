#include "live_client/websocket/proxy.hpp"

#include "fake_push_server.hpp"
#include "run.hpp"

#include <gtest/gtest.h>

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

using namespace gantrove;
using namespace gantrove::live;
using namespace gantrove::live::websocket;
using namespace std::chrono_literals;
using gantrove::test::FakeTcpServer;
using gantrove::test::RawPeer;
using gantrove::test::run;
using Tunnel = std::expected<boost::asio::ip::tcp::socket, LiveClientError>;

namespace {

std::string bytes(std::initializer_list<int> raw) {
  std::string s;
  for (int b : raw) s += static_cast<char>(b);
  return s;
}

Tunnel open(std::string proxy, std::string host = "push.example", std::uint16_t port = 443,
            std::chrono::milliseconds limit = test::kSoon) {
  // The runtime's future needs a default-constructible result.
  auto task = [](std::string proxy, std::string host, std::uint16_t port,
                 std::chrono::milliseconds limit) -> boost::asio::awaitable<std::optional<Tunnel>> {
    co_return co_await open_proxy_tunnel(proxy, host, port, limit);
  };
  return std::move(*run(task(std::move(proxy), std::move(host), port, limit)));
}

// Through an open tunnel: "ping" goes out and "pong" must come back.
void expect_working_tunnel(Tunnel& tunnel) {
  ASSERT_TRUE(tunnel) << tunnel.error().text();
  boost::asio::write(*tunnel, boost::asio::buffer(std::string_view("ping")));
  std::string answer(4, '\0');
  boost::asio::read(*tunnel, boost::asio::buffer(answer));
  EXPECT_EQ(answer, "pong");
}

// The far end of a tunnel that answered: reads "ping", writes "pong".
void answer_ping(RawPeer& peer) {
  if (peer.read_exactly(4) == "ping") peer.write("pong");
}

std::string local(std::string_view scheme, std::uint16_t port, std::string_view userinfo = "") {
  return std::string(scheme) + "://" + std::string(userinfo) + "127.0.0.1:" + std::to_string(port);
}

}  // namespace

TEST(ProxyUrl, RefusedBeforeAnyConnection) {
  struct Case {
    std::string url;
    std::string text;
  } cases[] = {
      {"not a url", "invalid url: proxy url not a url: "},
      {"socks5:relative", "invalid url: proxy url has no host: socks5:relative"},
      {"ftp://127.0.0.1:21", "invalid url: unsupported proxy scheme 'ftp' (http, https, socks5, socks5h)"},
      {"http://%FF:pw@127.0.0.1:9", "invalid url: proxy credentials: invalid utf-8 sequence of 1 bytes from index 0"},
      // Both faulty: the password's fault is the one reported.
      {"http://%FF:ok%E2%82@127.0.0.1:9", "invalid url: proxy credentials: incomplete utf-8 byte sequence from index 2"},
  };
  for (const auto& c : cases) {
    auto r = open(c.url);
    ASSERT_FALSE(r) << c.url;
    EXPECT_EQ(r.error().kind(), ErrorKind::InvalidUrl) << c.url;
    EXPECT_TRUE(r.error().text().starts_with(c.text)) << r.error().text();
  }
}

TEST(ProxyUrl, PortsAndCredentials) {
  const std::pair<const char*, int> ports[] = {
      {"http://p:3128", 3128}, {"http://p", 8080}, {"https://p", 443},
      {"socks5://p", 1080},    {"socks5h://p", 1080}, {"socks5://p:9050", 9050},
  };
  for (auto [url, port] : ports) EXPECT_EQ(proxy_default_port(*parse_url(url)), port) << url;

  auto none = proxy_credentials(*parse_url("http://:secret@p"));
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none) << "a password without a user name gives no credentials";
  auto decoded = proxy_credentials(*parse_url("socks5://us%3Aer%C3%A9:p%zz%41@p"));
  ASSERT_TRUE(decoded && *decoded);
  EXPECT_EQ((*decoded)->username, "us:er\u00e9");
  EXPECT_EQ((*decoded)->password, "p%zzA");
}

TEST(ConnectTunnel, RequestBytesAndAnyProtocolVersionWith200) {
  std::vector<std::string> heads;
  std::mutex m;
  FakeTcpServer proxy([&](RawPeer& peer) {
    auto head = peer.read_head();
    if (!head) return;
    {
      std::lock_guard g(m);
      heads.push_back(*head);
    }
    peer.write("HTTP/1.0   200 Whatever you like\r\nX: y\r\n\r\n");
    answer_ping(peer);
  });
  auto plain = open(local("http", proxy.port()), "push.example", 443);
  expect_working_tunnel(plain);
  auto with_user = open(local("https", proxy.port(), "user%40x:pa%20ss@"), "push.example", 8443);
  expect_working_tunnel(with_user);
  auto with_password_only = open(local("http", proxy.port(), ":pw@"));
  expect_working_tunnel(with_password_only);

  std::lock_guard g(m);
  ASSERT_EQ(heads.size(), 3u);
  EXPECT_EQ(heads[0], "CONNECT push.example:443 HTTP/1.1\r\nHost: push.example:443\r\n\r\n");
  // base64("user@x:pa ss")
  EXPECT_EQ(heads[1], "CONNECT push.example:8443 HTTP/1.1\r\nHost: push.example:8443\r\n"
                      "Proxy-Authorization: Basic dXNlckB4OnBhIHNz\r\n\r\n");
  EXPECT_EQ(heads[2], heads[0]);
}

TEST(ConnectTunnel, RefusalsAndBrokenAnswers) {
  struct Case {
    std::string answer;  // what the proxy writes before closing
    std::string text;
  } cases[] = {
      {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n",
       "proxy: CONNECT rejected with 407: HTTP/1.1 407 Proxy Authentication Required"},
      {"HTTP/1.1\r\n\r\n", "proxy: malformed CONNECT response: HTTP/1.1"},
      {"HTTP/1.1 200 OK\r\n", "proxy: proxy closed connection during CONNECT"},
      {std::string(4096, 'a'), "proxy: proxy response headers too large"},
      {"HTTP/1.1 200 \xFF\r\n\r\n", "proxy: proxy response not utf8: invalid utf-8 sequence of 1 bytes from index 13"},
  };
  for (const auto& c : cases) {
    FakeTcpServer proxy([&](RawPeer& peer) {
      if (peer.read_head()) peer.write(c.answer);
    });
    auto r = open(local("http", proxy.port()));
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().text(), c.text);
  }
}

TEST(Socks5Tunnel, ExchangeBytesForBothSchemesAndEveryBoundAddress) {
  struct Seen {
    std::string greeting, auth, request;
  };
  std::vector<Seen> seen;
  std::mutex m;
  std::string bound;  // the bound-address part of the next connect reply
  auto script = [&](RawPeer& peer) {
    Seen s;
    s.greeting = peer.read_exactly(3).value_or("");
    if (s.greeting == bytes({5, 2, 0})) s.greeting += peer.read_exactly(1).value_or("");
    const bool login = s.greeting.size() == 4;
    peer.write(bytes({5, login ? 2 : 0}));
    if (login) {
      auto head = peer.read_exactly(2).value_or("  ");
      s.auth = head + peer.read_exactly(static_cast<unsigned char>(head[1])).value_or("");
      auto plen = peer.read_exactly(1).value_or(" ");
      s.auth += plen + peer.read_exactly(static_cast<unsigned char>(plen[0])).value_or("");
      peer.write(bytes({1, 0}));
    }
    auto fixed = peer.read_exactly(5).value_or("     ");
    s.request = fixed + peer.read_exactly(static_cast<unsigned char>(fixed[4]) + 2u).value_or("");
    {
      std::lock_guard g(m);
      seen.push_back(s);
    }
    peer.write(bytes({5, 0, 0}) + bound);
    answer_ping(peer);
  };
  FakeTcpServer proxy(script);

  const std::string connect_request = bytes({5, 1, 0, 3, 12}) + "push.example" + bytes({0x01, 0xBB});
  const std::string bounds[] = {
      bytes({1, 127, 0, 0, 1, 0, 80}),
      bytes({3, 10}) + "abcdefghij" + bytes({0, 80}),
      bytes({4}) + std::string(16, '\0') + bytes({0, 80}),
  };
  for (const auto& b : bounds) {
    bound = b;
    auto t = open(local("socks5", proxy.port()));
    expect_working_tunnel(t);
  }
  bound = bounds[0];
  auto h = open(local("socks5h", proxy.port()));
  expect_working_tunnel(h);
  auto login = open(local("socks5", proxy.port(), "al%69ce:s3cret@"), "10.0.0.1", 8080);
  expect_working_tunnel(login);

  std::lock_guard g(m);
  ASSERT_EQ(seen.size(), 5u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(seen[i].greeting, bytes({5, 1, 0})) << i;
    EXPECT_EQ(seen[i].request, connect_request) << "socks5 and socks5h send the same bytes, " << i;
  }
  EXPECT_EQ(seen[4].greeting, bytes({5, 2, 0, 2}));
  EXPECT_EQ(seen[4].auth, bytes({1, 5}) + "alice" + bytes({6}) + "s3cret");
  EXPECT_EQ(seen[4].request, bytes({5, 1, 0, 3, 8}) + "10.0.0.1" + bytes({0x1F, 0x90}))
      << "an IP literal also goes as a domain name";
}

TEST(Socks5Tunnel, Refusals) {
  // A proxy that reads `take` bytes, answers `reply`, and so on.
  using Steps = std::vector<std::pair<std::size_t, std::string>>;
  struct Case {
    const char* what;
    Steps steps;
    std::string userinfo;
    std::string host;
    std::string text;
  } cases[] = {
      {"no acceptable method", {{3, bytes({5, 2})}}, "", "h",
       "proxy: socks5: no acceptable auth method (reply [05, 02])"},
      {"refused everything", {{3, bytes({5, 0xFF})}}, "", "h",
       "proxy: socks5: no acceptable auth method (reply [05, ff])"},
      {"login rejected", {{4, bytes({5, 2})}, {6, bytes({1, 1})}}, "u:pw@", "h",
       "proxy: socks5: username/password rejected"},
      {"connect refused", {{3, bytes({5, 0})}, {8, bytes({5, 5, 0, 1})}}, "", "h",
       "proxy: socks5 connect failed with reply code 5"},
      {"unknown address type", {{3, bytes({5, 0})}, {8, bytes({5, 0, 0, 9})}}, "", "h",
       "proxy: socks5: unknown address type 9"},
      {"reply cut short", {{3, bytes({5, 0})}, {8, bytes({5, 0, 0, 1, 1})}}, "", "h", "io: "},
      {"credentials too long", {{4, bytes({5, 2})}}, std::string(256, 'u') + ":pw@", "h",
       "proxy: socks5: credentials too long: number too large to fit in target type"},
      {"host too long", {{3, bytes({5, 0})}}, "", std::string(256, 'h'),
       "proxy: socks5: host name too long: number too large to fit in target type"},
  };
  for (const auto& c : cases) {
    FakeTcpServer proxy([&](RawPeer& peer) {
      for (const auto& [take, reply] : c.steps) {
        if (!peer.read_exactly(take) || !peer.write(reply)) return;
      }
    });
    auto r = open(local("socks5", proxy.port(), c.userinfo), c.host);
    ASSERT_FALSE(r) << c.what;
    EXPECT_TRUE(r.error().text().starts_with(c.text)) << c.what << ": " << r.error().text();
  }
}

TEST(ProxyTunnel, UnreachableOrSilentProxyIsAnIoError) {
  const test::ClosedPort closed;
  auto unreachable = open(local("http", closed.port()));
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().kind(), ErrorKind::Io);

  FakeTcpServer silent([](RawPeer& peer) { peer.stay_silent(); });
  for (const char* scheme : {"http", "socks5"}) {
    auto r = open(local(scheme, silent.port()), "h", 443, 200ms);
    ASSERT_FALSE(r) << scheme;
    EXPECT_EQ(r.error().text(), "io: " + std::make_error_code(std::errc::timed_out).message()) << scheme;
  }
}
