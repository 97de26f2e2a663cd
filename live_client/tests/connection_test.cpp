#include "live_client/client_events.hpp"
#include "live_client/testing.hpp"
#include "live_client/websocket/connection.hpp"
#include "live_client/websocket/frame.hpp"

#include "fake_push_server.hpp"
#include "push_frames.hpp"
#include "run.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <filesystem>
#include <future>

using namespace gantrove;
using namespace gantrove::live;
using namespace gantrove::live::websocket;
using namespace std::chrono_literals;
using gantrove::test::Bytes;
using gantrove::test::FakePushServer;
using gantrove::test::FakeTcpServer;
using gantrove::test::PushAnswer;
using gantrove::test::PushPeer;
using gantrove::test::RawPeer;
using gantrove::test::run;
using Result = std::expected<void, LiveClientError>;

namespace {

WsConnectParams params_for(std::string url) {
  WsConnectParams p;
  p.url = std::move(url);
  p.cookie = "ttwid=abc; x=1";
  p.user_agent = "Agent/1.0 (Test)";
  p.room_id = "7";
  p.accept_language = "en-US,en;q=0.9";
  p.step_timeout = test::kSoon;
  return p;
}

// One attempt running on the runtime while the test reads its events.
struct Attempt {
  EventReceiver events;
  std::future<std::optional<Result>> result;

  Result wait() {
    if (result.wait_for(test::kSoon) != std::future_status::ready) {
      return std::unexpected(error::Decode{"attempt still running"});
    }
    return *result.get();
  }
  // Events until the channel closes.
  std::vector<LiveClientEvent> drain() {
    std::vector<LiveClientEvent> out;
    while (auto e = run(next_event(events))) out.push_back(std::move(*e));
    return out;
  }
};

Attempt start(WsConnectParams params) {
  auto [tx, rx] = make_event_channel();
  auto task = [](WsConnectParams p, EventSender tx) -> boost::asio::awaitable<std::optional<Result>> {
    co_return co_await connect_websocket(std::move(p), std::move(tx));
  };
  auto future = boost::asio::co_spawn(Runtime::global().executor(), task(std::move(params), std::move(tx)),
                                      boost::asio::use_future);
  return Attempt{std::move(rx), std::move(future)};
}

Result attempt(WsConnectParams params) { return start(std::move(params)).wait(); }

// "chat:<comment>", "raw:<method>", or the variant's number.
std::string label(const LiveClientEvent& e) {
  if (auto* chat = std::get_if<webcast::event::Chat>(&e)) return "chat:" + chat->message.comment;
  if (auto* raw = std::get_if<webcast::event::Raw>(&e)) return "raw:" + raw->method;
  return std::to_string(e.index());
}

std::vector<std::string> labels(const std::vector<LiveClientEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(label(e));
  return out;
}

test::Item chat(std::string_view text) { return {"WebcastChatMessage", test::chat_payload(text)}; }

// The two opening frames; false when they are not the heartbeat and then the enter-room frame.
bool opening(PushPeer& peer, std::string_view room_id = "7", test::Clock::time_point* entered = nullptr) {
  auto hb = peer.receive();
  auto enter = peer.receive();
  if (!hb || !enter) return false;
  if (entered) *entered = enter->at;
  return hb->binary && hb->data == *heartbeat_frame(room_id) && enter->data == *enter_room_frame(room_id);
}

}  // namespace

TEST(WsTarget, UrlChecksAndHostHeader) {
  const std::pair<const char*, const char*> refused[] = {
      {"not a url", "invalid url: not a url: "},
      {"foo:opaque", "invalid url: no host in foo:opaque"},
      {"foo://host/path", "invalid url: no port for foo://host/path"},
  };
  for (auto [url, text] : refused) {
    auto t = check_ws_url(url);
    ASSERT_FALSE(t) << url;
    EXPECT_TRUE(t.error().text().starts_with(text)) << t.error().text();
  }
  const std::tuple<const char*, const char*, int, const char*> accepted[] = {
      {"wss://push.example:8443/p?q=1#f", "push.example:8443", 8443, "/p?q=1"},
      {"wss://push.example:443/p", "push.example", 443, "/p"},
      {"wss://push.example", "push.example", 443, "/"},
      {"ws://[::1]:81/x", "[::1]:81", 81, "/x"},
  };
  for (auto [url, host, port, target] : accepted) {
    auto t = check_ws_url(url);
    ASSERT_TRUE(t) << url;
    EXPECT_EQ(t->host_header, host);
    EXPECT_EQ(t->port, port);
    EXPECT_EQ(t->path_and_query, target);
  }
}

TEST(WsTarget, HeaderValuesAreCheckedBeforeAnyConnection) {
  FakeTcpServer nobody([](RawPeer&) {});
  const std::string url = "ws://127.0.0.1:" + std::to_string(nobody.port()) + "/";
  auto line_feed = params_for(url);
  line_feed.cookie = "ttwid=a\nb";
  auto r = attempt(line_feed);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "invalid response: ws request build: failed to parse header value");

  auto beyond_ascii = params_for(url);
  beyond_ascii.user_agent = "Agent \xC3\xA9";
  r = attempt(beyond_ascii);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::WebSocket);
  EXPECT_EQ(nobody.connections(), 0);
}

TEST(WsHandshake, TwelveHeadersInOrderAndSpelling) {
  FakePushServer server([](const test::Request&) {
    return PushAnswer::accept([](PushPeer& peer) { EXPECT_TRUE(opening(peer)); });
  });
  auto params = params_for(server.base_url() + "/webcast/im/?a=1&b=%20");
  params.announce_connected = true;
  auto a = start(params);
  EXPECT_EQ(labels(a.drain()), std::vector<std::string>{"0"}) << "Connected once the room is entered";
  EXPECT_TRUE(a.wait());

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const test::Request& req = requests[0];
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.target, "/webcast/im/?a=1&b=%20");
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  const std::vector<std::pair<std::string, std::string>> expected{
      {"Host", host},
      {"Connection", "Upgrade"},
      {"Upgrade", "websocket"},
      {"Sec-WebSocket-Version", "13"},
      {"Sec-WebSocket-Key", req.header("Sec-WebSocket-Key").value_or("")},
      {"user-agent", "Agent/1.0 (Test)"},
      {"referer", "https://www.tiktok.com/"},
      {"Origin", "https://www.tiktok.com"},
      {"accept-language", "en-US,en;q=0.9"},
      {"accept-encoding", "gzip, deflate"},
      {"cache-control", "no-cache"},
      {"cookie", "ttwid=abc; x=1"},
  };
  EXPECT_EQ(req.headers, expected);
  EXPECT_EQ(req.header("Sec-WebSocket-Key")->size(), 24u);
}

TEST(WsHandshake, RefusalsBecomeTheClientsErrors) {
  struct Case {
    int status;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string text;
  } cases[] = {
      {403, {{"Handshake-Msg", "DEVICE_BLOCKED"}}, "device blocked \u2014 ttwid was flagged, fetch a fresh one"},
      {403, {{"handshake-msg", "device_blocked"}},
       "invalid response: handshake rejected: http 403 Forbidden handshake-msg=[100, 101, 118, 105, 99, 101, 95, 98, "
       "108, 111, 99, 107, 101, 100]"},
      {403, {}, "invalid response: handshake rejected: http 403 Forbidden"},
      {599, {}, "invalid response: handshake rejected: http 599 <unknown status code>"},
      {429, {}, "invalid response: handshake rejected: http 429 Too Many Requests"},
  };
  for (const auto& c : cases) {
    FakePushServer server([&](const test::Request&) { return PushAnswer::refuse(c.status, c.headers); });
    auto r = attempt(params_for(server.base_url() + "/"));
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().text(), c.text);
  }
}

TEST(FrameLoop, ScriptedFramesBecomeEventsInOrder) {
  std::vector<Bytes> client_sent;
  std::vector<Bytes> pongs;
  {
    FakePushServer server([&](const test::Request&) {
      return PushAnswer::accept([&](PushPeer& peer) {
        ASSERT_TRUE(opening(peer));
        using test::msg_frame;
        peer.send_binary(msg_frame({{chat("a")}, "ext-1", true}, true, 5));                      // gzip, ack
        peer.send_binary(msg_frame({{chat("b"), {"Mystery", {1, 2}}, chat("c")}, "", false}, false));
        peer.send_binary(msg_frame({{chat("d")}, "", true}, false));                             // no ext: no ack
        peer.send_binary(msg_frame({{chat("e")}, "ext-2", false}, false));                       // not asked
        peer.send_binary(test::push_frame("msg", {0x1F, 0x8B, 0x08, 0x00, 0x01}));              // corrupt gzip
        peer.send_binary({0xFF});                                                                // not a frame
        peer.send_binary(test::push_frame("other", test::response_bytes({{chat("hidden")}})));
        peer.send_binary({});                                                                    // empty
        peer.send_binary(test::push_frame("msg", {}));                                           // empty response
        peer.send_binary(test::push_frame("msg", {0x08}));                                       // one byte, bad
        peer.send_text("text is ignored");
        peer.ping({1, 2});
        peer.send_binary(msg_frame({{chat("z")}}, true));
        // The Pong says the client has read every frame before the Ping, whatever the load; then
        // anything more it sends comes at once.
        for (auto until = test::Clock::now() + 30s; peer.pongs().empty() && test::Clock::now() < until;)
          if (auto m = peer.receive(100ms)) client_sent.push_back(m->data);
        while (auto m = peer.receive(400ms)) client_sent.push_back(m->data);
        pongs = peer.pongs();
        peer.close();
      });
    });
    auto params = params_for(server.base_url() + "/");
    params.heartbeat_interval = 1h;  // nothing but the acknowledgement, however long the exchange takes
    auto a = start(params);
    EXPECT_EQ(labels(a.drain()),
              (std::vector<std::string>{"chat:a", "chat:b", "raw:Mystery", "chat:c", "chat:d", "chat:e", "chat:z"}));
    EXPECT_TRUE(a.wait()) << "a Close from the server is a normal end";
  }  // the server's end joins the session
  EXPECT_EQ(client_sent, std::vector<Bytes>{ack_frame(5, "ext-1")}) << "one acknowledgement, nothing else";
  EXPECT_EQ(pongs, std::vector<Bytes>{Bytes({1, 2})});
}

TEST(FrameLoop, HeartbeatEveryPeriodAfterEnteringTheRoom) {
  constexpr auto kPeriod = 150ms;
  // The upgrade request arrives before the client can have entered the room, so the k-th
  // heartbeat after the opening cannot arrive earlier than k periods after it.
  test::Clock::time_point requested;
  std::vector<test::Clock::time_point> beats;
  {
    FakePushServer server([&](const test::Request&) {
      requested = test::Clock::now();
      return PushAnswer::accept([&](PushPeer& peer) {
        ASSERT_TRUE(opening(peer));
        for (int i = 0; i < 3; ++i) {
          auto hb = peer.receive();
          ASSERT_TRUE(hb);
          EXPECT_EQ(hb->data, *heartbeat_frame("7"));
          beats.push_back(hb->at);
        }
        peer.close();
      });
    });
    auto params = params_for(server.base_url() + "/");
    params.heartbeat_interval = kPeriod;
    EXPECT_TRUE(attempt(params));
  }  // the server's end joins the session
  ASSERT_EQ(beats.size(), 3u);
  for (std::size_t k = 0; k < beats.size(); ++k) EXPECT_GE(beats[k] - requested, (k + 1) * kPeriod) << k;
}

TEST(FrameLoop, WatchdogEndsASilentConnectionAndAnyMessagePostponesIt) {
  // The server pings a while after the room is entered, well before the client's first deadline,
  // then stays silent. A client that answered the Ping had it in hand before its watchdog fired,
  // so it leaves no earlier than one stale time-out after the Ping went out. A client held up past
  // its first deadline (a loaded machine) leaves without answering; that run says nothing about
  // the Ping, and another is made.
  constexpr auto kStale = 600ms, kPingAfter = 200ms;
  struct Outcome {
    bool gone = false;
    bool answered = false;
    test::Clock::duration after_ping{};
  } outcome;
  const auto give_up = test::Clock::now() + test::kSoon;
  do {
    outcome = Outcome{};
    FakePushServer server([&](const test::Request&) {
      return PushAnswer::accept([&](PushPeer& peer) {
        test::Clock::time_point entered;
        ASSERT_TRUE(opening(peer, "7", &entered));
        std::this_thread::sleep_until(entered + kPingAfter);
        const auto pinged = test::Clock::now();
        peer.ping({});
        outcome.gone = peer.wait_gone(test::kSoon);
        outcome.after_ping = test::Clock::now() - pinged;
        outcome.answered = !peer.pongs().empty();
      });
    });
    auto params = params_for(server.base_url() + "/");
    params.stale_timeout = kStale;
    EXPECT_TRUE(attempt(params));
    // The server's end joins the session before `outcome` is read.
  } while (!outcome.answered && outcome.gone && test::Clock::now() < give_up);
  EXPECT_TRUE(outcome.gone) << "the silent connection was ended";
  ASSERT_TRUE(outcome.answered) << "no run in which the client had the Ping before its deadline";
  EXPECT_GE(outcome.after_ping, kStale) << "the Ping moved the deadline";
}

TEST(FrameLoop, EveryEndOfARunningConnectionIsNormal) {
  const std::function<void(PushPeer&)> endings[] = {
      [](PushPeer& peer) { peer.close(); },
      [](PushPeer& peer) { peer.drop(); },
  };
  for (const auto& end : endings) {
    FakePushServer server([&](const test::Request&) {
      return PushAnswer::accept([&](PushPeer& peer) {
        ASSERT_TRUE(opening(peer));
        peer.send_binary(test::msg_frame({{chat("last")}}, false));
        end(peer);
      });
    });
    auto a = start(params_for(server.base_url() + "/"));
    EXPECT_EQ(labels(a.drain()), std::vector<std::string>{"chat:last"});
    EXPECT_TRUE(a.wait());
  }
}

TEST(FrameLoop, ReceiverDroppedMidFrameEndsTheLoopNormally) {
  bool client_left = false;
  {
    FakePushServer server([&](const test::Request&) {
      return PushAnswer::accept([&](PushPeer& peer) {
        ASSERT_TRUE(opening(peer));
        test::ScriptedResponse big;  // more messages than the channel holds
        for (int i = 0; i < 300; ++i) big.messages.push_back(chat(std::to_string(i)));
        peer.send_binary(test::msg_frame(big, true));
        client_left = peer.wait_gone(test::kSoon);
      });
    });
    auto a = start(params_for(server.base_url() + "/"));
    auto first = run(next_event(a.events));
    ASSERT_TRUE(first);
    EXPECT_EQ(label(*first), "chat:0");
    a.events.reset();
    EXPECT_TRUE(a.wait());
  }  // the server's end joins the session
  EXPECT_TRUE(client_left);
}

namespace {

// This process's TCP socket connected to 127.0.0.1:`port` (the client's end), or -1.
int client_socket_to(std::uint16_t port) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0 && peer.sin_family == AF_INET &&
        ntohs(peer.sin_port) == port) {
      return fd;
    }
  }
  return -1;
}

int tcp_option(int fd, int name) {
  int value = -1;
  socklen_t len = sizeof value;
  return ::getsockopt(fd, IPPROTO_TCP, name, &value, &len) == 0 ? value : -1;
}

}  // namespace

// A server that holds each small frame until the last one is acknowledged (Nagle) must not wait for
// the client's delayed-ACK timer, and the client's own small frames must not wait for the server's:
// while it waits for the next frame, the client's socket acknowledges at once and sends at once.
TEST(WsConnection, PushSocketSendsAndAcknowledgesAtOnce) {
  std::promise<void> inspected;
  FakePushServer server([&](const test::Request&) {
    return PushAnswer::accept([&](PushPeer& peer) {
      ASSERT_TRUE(opening(peer));
      // Acknowledgements sent right after receiving: the kernel's cue to delay its ACKs and
      // let them ride on the client's replies.
      for (const char* text : {"a", "b", "c"}) {
        peer.send_binary(test::msg_frame({{chat(text)}, "ext", true}, true));
        ASSERT_TRUE(peer.receive());
      }
      peer.send_binary(test::msg_frame({{chat("d")}, "", false}, true));
      inspected.get_future().wait_for(test::kSoon);
      peer.close();
    });
  });
  auto params = params_for(server.base_url() + "/");
  params.heartbeat_interval = 1h;  // a heartbeat soon after a read would let the kernel delay its ACKs
  auto a = start(params);
  for (const char* expected : {"chat:a", "chat:b", "chat:c", "chat:d"}) {
    auto event = run(next_event(a.events));
    ASSERT_TRUE(event);
    EXPECT_EQ(label(*event), expected);
  }
  // The last frame has been read: the read that took it was the last thing the client did.
  const int fd = client_socket_to(server.port());
  ASSERT_NE(fd, -1);
  EXPECT_EQ(tcp_option(fd, TCP_NODELAY), 1) << "Nagle's algorithm is off";
  EXPECT_EQ(tcp_option(fd, TCP_QUICKACK), 1) << "what arrives is acknowledged at once";
  inspected.set_value();
  EXPECT_TRUE(a.wait());
}

TEST(WsConnection, TlsWithTheTestAuthorityDirectAndThroughAProxy) {
  test::TestCa ca;
  FakePushServer server(
      [](const test::Request&) { return PushAnswer::accept([](PushPeer& peer) { EXPECT_TRUE(opening(peer)); }); }, &ca);
  FakeTcpServer proxy([&](RawPeer& peer) {
    if (!peer.read_head()) return;
    peer.write("HTTP/1.1 200 Connection established\r\n\r\n");
    peer.relay_to(server.port());
  });
  const std::string port = std::to_string(server.port());

  auto untrusted = attempt(params_for("wss://127.0.0.1:" + port + "/"));
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().kind(), ErrorKind::WebSocket) << untrusted.error().text();

  live::testing::set_trust_anchor_file(ca.ca_file());
  EXPECT_TRUE(attempt(params_for("wss://127.0.0.1:" + port + "/")));
  EXPECT_TRUE(attempt(params_for("wss://localhost:" + port + "/"))) << "by name, with SNI";
  auto tunnelled = params_for("wss://localhost:" + port + "/");
  tunnelled.proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
  EXPECT_TRUE(attempt(tunnelled));
  live::testing::set_trust_anchor_file(std::nullopt);
  EXPECT_EQ(proxy.connections(), 1);
}

TEST(WsConnection, SilentPeersTimeOut) {
  FakePushServer silent_http([](const test::Request&) { return PushAnswer::silent(); });
  FakeTcpServer silent_tcp([](RawPeer& peer) { peer.stay_silent(); });
  const std::pair<std::string, std::string> cases[] = {
      {silent_http.base_url() + "/", "websocket: WebSocket handshake timed out"},
      {"wss://127.0.0.1:" + std::to_string(silent_tcp.port()) + "/", "websocket: TLS handshake timed out"},
  };
  for (const auto& [url, text] : cases) {
    auto params = params_for(url);
    // The step before (the TCP connection) must be over well inside it, also on a loaded machine.
    params.step_timeout = 2s;
    auto r = attempt(params);
    ASSERT_FALSE(r) << url;
    EXPECT_EQ(r.error().text(), text);
  }
}
