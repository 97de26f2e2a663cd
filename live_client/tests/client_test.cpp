/*
 * Tests the live client: the reconnect policy table, the push URL, cookie and Accept-Language
 * builders, the last_rtt formatter, the ttwid cookie fetch, and the client task end to end. The
 * end-to-end tests pair a fake web site with a fake push server. The site answers the room look-up
 * and hands out numbered ttwid cookies. The push server's handler decides per connection whether
 * to refuse or accept and what to send. Events are reduced to short labels, so each test compares
 * one list of strings. ShortSeconds shrinks the policy's second so that backoff delays take
 * milliseconds.
 */
#include "live_client/client.hpp"
#include "live_client/http/ttwid.hpp"
#include "live_client/testing.hpp"
#include "live_client/text.hpp"
#include "live_client/http/ua.hpp"
#include "live_client/websocket/frame.hpp"

#include "fake_push_server.hpp"
#include "push_frames.hpp"
#include "run.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <random>
#include <regex>

using namespace gantrove;
using namespace gantrove::live;
using namespace std::chrono_literals;
using gantrove::test::FakePushServer;
using gantrove::test::FakeServer;
using gantrove::test::PushAnswer;
using gantrove::test::PushPeer;
using gantrove::test::Response;
using gantrove::test::run;
namespace ev = gantrove::webcast::event;

// A cycle shorter than 30 seconds advances the attempt and doubles the delay from 2, capped at 30:
// attempt 4 would give 32 and gets 30. A cycle of 30 or more restarts at attempt 1 with 2 s. A
// Failed or CookieFailed short cycle drops the session, while Ended keeps it. A next attempt above
// the maximum gives up.
TEST(ReconnectPolicy, ShortAndLongCycles) {
  struct Case {
    CycleEnd end;
    std::uint64_t secs;
    std::uint32_t attempt, max;
    ReconnectDecision expected;  // give_up, delay, attempt, keep_session
  } cases[] = {
      {CycleEnd::Failed, 0, 0, 5, {false, 2, 1, false}},
      {CycleEnd::Failed, 1, 1, 5, {false, 4, 2, false}},
      {CycleEnd::Failed, 1, 2, 5, {false, 8, 3, false}},
      {CycleEnd::Failed, 1, 3, 5, {false, 16, 4, false}},
      {CycleEnd::Failed, 1, 4, 5, {false, 30, 5, false}},
      {CycleEnd::Failed, 1, 5, 5, {true, 30, 6, false}},  // the sixth short cycle gives up
      {CycleEnd::CookieFailed, 0, 0, 5, {false, 2, 1, false}},
      {CycleEnd::Ended, 10, 0, 5, {false, 2, 1, true}},     // short, but the cookie stays
      {CycleEnd::Ended, 29, 3, 5, {false, 16, 4, true}},
      {CycleEnd::Ended, 30, 4, 5, {false, 2, 1, true}},     // exactly 30 s is long
      {CycleEnd::Failed, 45, 4, 5, {false, 2, 1, true}},
      {CycleEnd::DeviceBlocked, 45, 3, 5, {false, 2, 4, false}},  // always short, 2 s, new cookie
      {CycleEnd::Ended, 45, 9, 0, {true, 2, 1, true}},      // maximum 0: any cycle gives up
      {CycleEnd::Failed, 0, 0, 0, {true, 2, 1, false}},
      {CycleEnd::Failed, 0, 64, 100, {false, 30, 65, false}},
      {CycleEnd::Failed, 0, UINT32_MAX, UINT32_MAX, {true, 30, UINT32_MAX, false}},  // saturates
  };
  for (const auto& c : cases) {
    // The expected attempt is the one the next cycle runs as, one past the input unless a long
    // cycle reset it or the counter saturated.
    const auto d = reconnect_policy(c.end, c.secs, c.attempt, c.max);
    const auto& e = c.expected;
    EXPECT_EQ(std::tie(d.give_up, d.delay_secs, d.attempt, d.keep_session),
              std::tie(e.give_up, e.delay_secs, e.attempt, e.keep_session))
        << static_cast<int>(c.end) << " after " << c.secs << " s at attempt " << c.attempt << " of " << c.max;
  }
}

TEST(PushRequest, UrlCookieAndLanguage) {
  LiveClientSettings s;
  s.language = "en";
  s.region = "US";
  // The parameter order is fixed by this string. tz_name is percent-encoded, while last_rtt is
  // passed through as given.
  EXPECT_EQ(push_url(s, "7", "Europe/Berlin", "163.042"),
            "wss://webcast-ws.tiktok.com/webcast/im/ws_proxy/ws_reuse_supplement/?version_code=180800&"
            "device_platform=web&cookie_enabled=true&screen_width=1920&screen_height=1080&"
            "browser_language=en-US&browser_platform=Linux%20x86_64&browser_name=Mozilla&"
            "browser_version=5.0%20%28X11%29&browser_online=true&tz_name=Europe%2FBerlin&app_name=tiktok_web&"
            "sup_ws_ds_opt=1&update_version_code=2.0.0&compress=gzip&webcast_language=en&ws_direct=1&aid=1988&"
            "live_id=12&app_language=en&client_enter=1&room_id=7&identity=audience&history_comment_count=6&"
            "last_rtt=163.042&heartbeat_duration=10000&resp_content_type=protobuf&did_rule=3");
  EXPECT_EQ(cookie_value(s, "abc"), "ttwid=abc");
  EXPECT_EQ(accept_language(s), "en-US,en;q=0.9");

  // With compress off, compress= is left empty. ws_region 0 selects the eu host and 1 the us host.
  // The heartbeat interval appears in milliseconds, and extra cookies follow the ttwid after "; ".
  s.compress = false;
  s.ws_region = 0;
  s.heartbeat_interval = 2500ms;
  s.language = "pt";
  s.region = "BR";
  s.extra_cookies = "sessionid=x; a=b";
  const std::string url = push_url(s, "7", "America/Sao_Paulo", "100.000");
  EXPECT_TRUE(url.starts_with("wss://webcast-ws.eu.tiktok.com/webcast/")) << url;
  EXPECT_NE(url.find("&update_version_code=2.0.0&compress=&webcast_language=pt&"), std::string::npos) << url;
  EXPECT_NE(url.find("&heartbeat_duration=2500&"), std::string::npos) << url;
  EXPECT_EQ(cookie_value(s, "abc"), "ttwid=abc; sessionid=x; a=b");
  EXPECT_EQ(accept_language(s), "pt-BR,pt;q=0.9");

  s.ws_region = 1;
  EXPECT_TRUE(push_url(s, "7", "UTC", "1").starts_with("wss://webcast-ws.us.tiktok.com/webcast/"));
  s.base_urls.ws_base_url = "ws://127.0.0.1:9//";
  // All trailing slashes of ws_base_url are removed before /webcast/ is appended.
  EXPECT_TRUE(push_url(s, "7", "UTC", "1").starts_with("ws://127.0.0.1:9/webcast/im/")) << "both slashes go";
}

TEST(PushRequest, LastRttHasThreeDecimalsFrom100To200) {
  // The endpoints and the midpoint pin the mapping: 0 gives 100.000, 2^63 gives 150.000, and the
  // largest input gives 200.000.
  EXPECT_EQ(format_last_rtt(0), "100.000");
  EXPECT_EQ(format_last_rtt(UINT64_MAX), "200.000");
  EXPECT_EQ(format_last_rtt(std::uint64_t{1} << 63), "150.000");
  // Any other input must still give three digits, a point and three decimals within that range.
  // The fixed seed makes the run repeatable.
  const std::regex shape(R"(1\d\d\.\d{3}|200\.000)");
  std::mt19937_64 random(7);
  for (int i = 0; i < 100; ++i) {
    const std::string v = format_last_rtt(random());
    EXPECT_TRUE(std::regex_match(v, shape)) << v;
  }
}

TEST(Ttwid, FirstUsableSetCookieOfAnAnswer) {
  struct Case {
    int status;
    std::vector<std::string> set_cookies;
    std::string expected;  // the cookie, or the error text
  } cases[] = {
      {200, {"ttwid=abc; Path=/; HttpOnly"}, "abc"},
      {404, {"ttwid=a b\tc"}, "a b\tc"},  // whatever the status; the value unchanged
      {200, {"ttwid=", "ttwid=;x", "Ttwid=no", "xttwid=no", "other=1", "ttwid=yes"}, "yes"},
      {200, {"a=\x80", "ttwid=ok"}, "invalid response: set-cookie header: failed to convert header to a str"},
      {200, {"a=\x7F", "ttwid=ok"}, "invalid response: set-cookie header: failed to convert header to a str"},
  };
  for (const auto& c : cases) {
    FakeServer server([&](const test::Request&) {
      Response r = Response::json("", c.status);
      for (const auto& v : c.set_cookies) r.headers.push_back({"Set-Cookie", v});
      return r;
    });
    http::TtwidFetch fetch;
    fetch.url = server.base_url();
    fetch.user_agent = "Agent/2";
    auto r = run(http::fetch_ttwid(fetch));
    // A cookie and an error text are compared against the same field, so one column holds both
    // kinds of result.
    EXPECT_EQ(r ? *r : r.error().text(), c.expected);
    const auto requests = server.requests();
    // Exactly one request: a found cookie or a header fault ends the fetch without a retry,
    // whatever the status.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("User-Agent"), "Agent/2");
    // The fetch sends only Accept and User-Agent of its own, never a Referer or Cookie.
    EXPECT_FALSE(requests[0].header("Referer") || requests[0].header("Cookie"));
  }
}

TEST(Ttwid, GivesUpAfterMaxAttemptsNamingTheLastStatus) {
  // An answer with no Set-Cookie forces a retry each time. The default max_attempts gives up after
  // 8, and the text names the last status with its reason phrase.
  FakeServer server([](const test::Request&) { return Response::json("{}", 200); });
  http::TtwidFetch fetch;
  fetch.url = server.base_url();
  fetch.user_agent = "Agent/2";
  fetch.retry_delay = 5ms;
  auto r = run(http::fetch_ttwid(fetch));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "invalid response: ttwid: no ttwid cookie after 8 attempts (last http 200 OK)");
  EXPECT_EQ(server.requests().size(), 8u);
}

TEST(Ttwid, TheHeadIsEnoughAndOneConnectionServesEveryAttempt) {
  // The cookie comes in the head; the body never ends. Waiting for it would time the fetch out.
  FakeServer endless([](const test::Request&) {
    Response r;
    r.headers.push_back({"Set-Cookie", "ttwid=abc; Path=/"});
    r.body = "<!DOCTYPE html><html>";
    // With no Content-Length and the server holding after the head, the body never ends. The fetch
    // can succeed only because it reads the head alone.
    r.declare_length = false;
    r.hold_after_head = true;
    return r;
  });
  http::TtwidFetch fetch;
  fetch.url = endless.base_url();
  fetch.user_agent = "Agent/2";
  auto cookie = run(http::fetch_ttwid(fetch));
  ASSERT_TRUE(cookie) << cookie.error().text();
  EXPECT_EQ(*cookie, "abc");

  // A server that keeps its connections alive answers every attempt on the first one.
  FakeServer site([](const test::Request&) {
    Response r = Response::json("", 200);
    r.keep_alive = true;
    return r;
  });
  fetch.url = site.base_url();
  fetch.retry_delay = 1ms;
  auto none = run(http::fetch_ttwid(fetch));
  ASSERT_FALSE(none);
  const auto requests = site.requests();
  ASSERT_EQ(requests.size(), 8u);
  // connection numbers each accepted connection, so 1 on every request shows the shared client
  // reused the first connection for all 8 attempts.
  for (const auto& request : requests) EXPECT_EQ(request.connection, 1) << "a new connection for an attempt";
}

// ---- the client task end to end ---------------------------------------------------------------

namespace {

// Short time settings for one test: a policy second of 10 ms by default (a long cycle: 300 ms).
// A test whose cycles must all stay short takes a longer second, so that a cycle held up on a
// loaded machine still does.
struct ShortSeconds {
  // The override is set in the constructor and cleared in the destructor, so the shortened second
  // does not leak into other tests.
  explicit ShortSeconds(std::chrono::milliseconds second = 10ms) { live::testing::set_reconnect_second(second); }
  ~ShortSeconds() { live::testing::set_reconnect_second(std::nullopt); }
};

// The web site: the room look-up answers room 7, the root sets "ttwid=v<n>" on the n-th request.
struct Site {
  // Counts cookie requests, so the n-th ttwid handed out is v<n> and a test can tell a reused
  // cookie from a fresh one.
  std::atomic<int> cookies{0};
  FakeServer server{[this](const test::Request& req) {
    if (req.path() == "/api-live/user/room") {
      return Response::json(R"({"statusCode":0,"data":{"user":{"roomId":"7","status":2}}})");
    }
    Response r = Response::json("");
    r.headers.push_back({"Set-Cookie", "ttwid=v" + std::to_string(++cookies) + "; Path=/"});
    return r;
  }};
  // Only requests to the root path are cookie fetches; room look-ups to /api-live/user/room are
  // left out.
  std::vector<test::Request> cookie_requests() const {
    std::vector<test::Request> out;
    for (auto& r : server.requests()) {
      if (r.path() == "/") out.push_back(r);
    }
    return out;
  }
};

LiveClientSettings settings_for(const Site& site, const FakePushServer& push) {
  LiveClientSettings s;
  s.username = "alice";
  s.language = "en";
  s.region = "US";
  s.base_urls.web_base_url = site.server.base_url();
  s.base_urls.webcast_base_url = site.server.base_url() + "webcast/";
  // The trailing slash is removed again by push_url, so the handshake path starts at /webcast/.
  s.base_urls.ws_base_url = push.base_url() + "/";
  return s;
}

// Runs connect to completion. A failure is recorded as a test failure and then thrown, so the
// caller stops instead of using an empty connection.
LiveConnection connect_ok(LiveClientSettings s) {
  auto task = [](LiveClientSettings s) -> boost::asio::awaitable<std::optional<LiveConnection>> {
    auto c = co_await connect(std::move(s));
    if (!c) {
      ADD_FAILURE() << c.error().text();
      co_return std::nullopt;
    }
    co_return std::move(*c);
  };
  auto c = run(task(std::move(s)));
  if (!c) throw std::runtime_error("connect failed");
  return std::move(*c);
}

// "connected:<room>", "reconnecting:<delay>/<attempt>/<max>", "disconnected", "chat:<text>".
std::string label(const LiveClientEvent& e) {
  if (auto* c = std::get_if<ev::Connected>(&e)) return "connected:" + c->room_id;
  if (auto* r = std::get_if<ev::Reconnecting>(&e)) {
    return "reconnecting:" + std::to_string(r->delay_secs) + "/" + std::to_string(r->attempt) + "/" +
           std::to_string(r->max_attempts);
  }
  if (std::holds_alternative<ev::Disconnected>(e)) return "disconnected";
  if (auto* chat = std::get_if<ev::Chat>(&e)) return "chat:" + chat->message.comment;
  // Any other event is labelled by its variant index, so an unexpected kind still shows up in a
  // comparison.
  return std::to_string(e.index());
}

// The next `n` events (fewer when the channel closes first), then whether it has closed.
std::vector<std::string> take(EventReceiver& events, std::size_t n) {
  // A closed channel adds "closed" and stops reading, so a test can assert both the events and
  // that nothing follows them.
  std::vector<std::string> out;
  while (out.size() < n) {
    auto e = run(next_event(events));
    if (!e) {
      out.push_back("closed");
      break;
    }
    out.push_back(label(*e));
  }
  return out;
}

bool opening(PushPeer& peer) {
  // The client must send a heartbeat and then the enter-room frame for room 7. Only the second
  // frame's data is compared.
  auto hb = peer.receive();
  auto enter = peer.receive();
  return hb && enter && enter->data == *websocket::enter_room_frame("7");
}

}  // namespace

TEST(ClientTask, ConnectsEntersAndDeliversRoomEvents) {
  Site site;
  FakePushServer push([](const test::Request&) {
    return PushAnswer::accept([](PushPeer& peer) {
      ASSERT_TRUE(opening(peer));
      peer.send_binary(test::msg_frame({{{"WebcastChatMessage", test::chat_payload("hi")}}}, true));
      peer.close();
    });
  });
  auto s = settings_for(site, push);
  s.max_reconnect_attempts = 0;  // the first cycle of any kind gives up
  auto conn = connect_ok(s);
  // max_reconnect_attempts 0 means the server's close ends the task at once, so "disconnected"
  // follows the chat and the channel closes.
  EXPECT_EQ(take(conn.events, 4), (std::vector<std::string>{"connected:7", "chat:hi", "disconnected", "closed"}));

  const auto cookie_requests = site.cookie_requests();
  const auto handshakes = push.requests();
  ASSERT_EQ(cookie_requests.size(), 1u);
  ASSERT_EQ(handshakes.size(), 1u);
  const test::Request& hs = handshakes[0];
  EXPECT_EQ(hs.header("user-agent"), cookie_requests[0].header("User-Agent")) << "the cookie's own User-Agent";
  EXPECT_EQ(hs.header("cookie"), "ttwid=v1");
  EXPECT_EQ(hs.header("accept-language"), "en-US,en;q=0.9");
  EXPECT_EQ(hs.path(), "/webcast/im/ws_proxy/ws_reuse_supplement/");
  const std::vector<std::string> keys{
      "version_code", "device_platform", "cookie_enabled", "screen_width", "screen_height", "browser_language",
      "browser_platform", "browser_name", "browser_version", "browser_online", "tz_name", "app_name",
      "sup_ws_ds_opt", "update_version_code", "compress", "webcast_language", "ws_direct", "aid", "live_id",
      "app_language", "client_enter", "room_id", "identity", "history_comment_count", "last_rtt",
      "heartbeat_duration", "resp_content_type", "did_rule"};
  EXPECT_EQ(hs.query_keys(), keys);
  EXPECT_EQ(hs.query("room_id"), "7");
  // tz_name must match whatever detect_timezone gives in this process, since the test does not pin
  // TZ.
  EXPECT_EQ(hs.query("tz_name"), text::percent_encode(http::detect_timezone()));
}

TEST(ClientTask, ShortCyclesBackOffThenGiveUpAndTheChannelCloses) {
  ShortSeconds short_seconds(50ms);  // a refused cycle stays well short of 1.5 s, also under load
  Site site;
  FakePushServer push([](const test::Request&) { return PushAnswer::refuse(403); });
  auto conn = connect_ok(settings_for(site, push));
  // Six refused handshakes: each short cycle doubles the delay up to 30, and the sixth exceeds the
  // maximum of 5 and gives up.
  EXPECT_EQ(take(conn.events, 8),
            (std::vector<std::string>{"connected:7", "reconnecting:2/1/5", "reconnecting:4/2/5", "reconnecting:8/3/5",
                                      "reconnecting:16/4/5", "reconnecting:30/5/5", "disconnected", "closed"}));
  EXPECT_EQ(push.requests().size(), 6u);
  EXPECT_EQ(site.cookie_requests().size(), 6u) << "a failed short cycle drops the cookie";
}

TEST(ClientTask, LongCycleKeepsTheCookieAndTheSessionHearsConnectedAgain) {
  ShortSeconds short_seconds(50ms);  // a long cycle lasts 1.5 s; a quick one stays well short, also under load
  Site site;
  std::atomic<int> connections{0};
  FakePushServer push([&](const test::Request&) {
    const int n = ++connections;
    return PushAnswer::accept([n](PushPeer& peer) {
      ASSERT_TRUE(opening(peer));
      // The first connection stays open 1600 ms, past 30 policy seconds (1.5 s at 50 ms), so the
      // next cycle restarts at attempt 1 with the cookie kept.
      if (n == 1) std::this_thread::sleep_for(1600ms);
      // The second connection closes at once, a short cycle, so the delay doubles to 4 at attempt
      // 2.
      if (n == 2) peer.send_binary(test::msg_frame({{{"WebcastChatMessage", test::chat_payload("again")}}}, false));
      peer.close();
    });
  });
  auto conn = connect_ok(settings_for(site, push));
  EXPECT_EQ(take(conn.events, 5), (std::vector<std::string>{"connected:7", "reconnecting:2/1/5", "connected:7",
                                                            "chat:again", "reconnecting:4/2/5"}));
  // Aborting and then draining until the channel closes makes the task finish before the recorded
  // requests are counted.
  conn.task.abort();
  while (run(next_event(conn.events))) {
  }
  const auto handshakes = push.requests();
  ASSERT_GE(handshakes.size(), 2u);
  EXPECT_EQ(site.cookie_requests().size(), 1u) << "a normal end keeps the cookie";
  EXPECT_EQ(handshakes[1].header("cookie"), "ttwid=v1");
  EXPECT_EQ(handshakes[1].header("user-agent"), handshakes[0].header("user-agent"));
}

TEST(ClientTask, DeviceBlockedFetchesAFreshCookieAndAgent) {
  ShortSeconds short_seconds;
  Site site;
  std::atomic<int> connections{0};
  FakePushServer push([&](const test::Request&) {
    // Only the first handshake is refused with DEVICE_BLOCKED, so the retry must carry ttwid=v2
    // from a second cookie request.
    if (++connections == 1) return PushAnswer::refuse(403, {{"Handshake-Msg", "DEVICE_BLOCKED"}});
    return PushAnswer::accept([](PushPeer& peer) {
      ASSERT_TRUE(opening(peer));
      peer.wait_gone(test::kSoon);  // the test aborts the task: a connection ended here would be a cycle more
    });
  });
  auto conn = connect_ok(settings_for(site, push));
  EXPECT_EQ(take(conn.events, 3), (std::vector<std::string>{"connected:7", "reconnecting:2/1/5", "connected:7"}));
  conn.task.abort();
  EXPECT_EQ(take(conn.events, 1), std::vector<std::string>{"closed"}) << "an aborted task closes the channel";

  const auto cookies = site.cookie_requests();
  const auto handshakes = push.requests();
  ASSERT_EQ(cookies.size(), 2u);
  ASSERT_EQ(handshakes.size(), 2u);
  EXPECT_EQ(handshakes[1].header("cookie"), "ttwid=v2");
  // Each handshake must reuse the User-Agent of the cookie fetch that came just before it, so a
  // new cookie also brings its own agent.
  EXPECT_EQ(handshakes[0].header("user-agent"), cookies[0].header("User-Agent"));
  EXPECT_EQ(handshakes[1].header("user-agent"), cookies[1].header("User-Agent"));
}

TEST(ClientTask, EndsQuietlyOnceTheReceiverIsGone) {
  ShortSeconds short_seconds;
  Site site;
  // The refusal waits until the receiver is gone, so the notice that follows it finds nobody
  // however the two threads are scheduled.
  std::promise<void> receiver_gone;
  FakePushServer push([gone = receiver_gone.get_future().share()](const test::Request&) {
    gone.wait_for(30s);
    return PushAnswer::refuse(403);
  });
  auto conn = connect_ok(settings_for(site, push));
  // Dropping the receiver before the refusal means the Reconnecting notice has no one to reach,
  // which must end the task instead of starting another cycle.
  conn.events.reset();
  receiver_gone.set_value();
  // Once the task has ended no cycle can follow.
  EXPECT_TRUE(test::eventually([&] { return conn.task.finished(); }));
  EXPECT_EQ(push.requests().size(), 1u) << "the Reconnecting notice found nobody: no further cycle";
  EXPECT_EQ(site.cookie_requests().size(), 1u);
}
