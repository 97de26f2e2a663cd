/*
 * Tests LiveConnectionManager sessions against a FakeClient. The fixture builds a manager on the
 * fake's connector, connects "@alice", feeds client events into the fake's channel and reads what
 * the Recorder collected as "live-status" and "live-event" payloads. A running session task holds
 * a reference to the manager, so a use_count of 1 means that task has ended. Expected statuses go
 * through status_json, so comparisons are made on parsed JSON.
 */
#include "live_session/event.hpp"
#include "live_session/session.hpp"

#include "live_client/http/ua.hpp"
#include "messages.hpp"
#include "session_support.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace gantrove;
using namespace gantrove::live_session;
using namespace gantrove::live_session::testing;

namespace {

// The status of a manager that has no session; a disconnect emits it and leaves it as the
// snapshot.
const LiveStatus kInitial{};

struct Session : ::testing::Test {
  ~Session() override {
    // Released first, so that a connect still waiting in the fake can answer and its session can
    // end.
    client.hold(false);
    live_disconnect(*manager, recorder.sink());
    // Drops the test's sending end, so a session that survived the disconnect sees its channel
    // close.
    client.close();
    EXPECT_TRUE(eventually([&] { return manager.use_count() == 1; })) << "a session outlived the test";
  }

  // Connects "alice" and waits until the fake client has answered.
  void connect() {
    // Counted before connecting, so a fixture that connects several times waits for this connect's
    // answer rather than an earlier one.
    const int before = client.connects();
    // The name is given with "@"; the test at 326 expects the client to be asked for "alice".
    auto answer = live_connect(manager, "@alice", recorder.sink());
    ASSERT_TRUE(answer) << answer.error();
    ASSERT_TRUE(client.wait_connects(before + 1));
  }

  // Waits until the session task has ended (it holds the manager while it runs).
  bool session_ended() {
    return eventually([&] { return manager.use_count() == 1; });
  }

  std::vector<Json> statuses() { return recorder.of("live-status"); }

  FakeClient client;
  Recorder recorder;
  std::shared_ptr<LiveConnectionManager> manager = std::make_shared<LiveConnectionManager>(client.connector());
};

// Defaults to no room and 0 viewers; a room or viewer count is passed only when the expected
// status carries one.
Json status(std::string state, std::string message, std::string room = "", std::int64_t viewers = 0,
            std::string username = "alice") {
  return Json::parse(status_json(LiveStatus{std::move(state), std::move(username), std::move(message),
                                            std::move(room), viewers}));
}

}  // namespace

TEST(SessionSettings, WhatTheClientIsAskedFor) {
  const auto s = session_settings("alice");
  const auto locale = live::http::detect_locale();
  const auto urls = live::process_base_urls();
  EXPECT_EQ(s.username, "alice");
  EXPECT_EQ(std::tie(s.language, s.region), std::tie(locale.language, locale.region));
  EXPECT_EQ(std::tie(s.base_urls.web_base_url, s.base_urls.webcast_base_url, s.base_urls.ws_base_url),
            std::tie(urls.web_base_url, urls.webcast_base_url, urls.ws_base_url));
  // The settings name no proxy, user agent or extra cookies.
  EXPECT_FALSE(s.proxy_url || s.user_agent || s.extra_cookies);
  EXPECT_EQ(s.http_timeout, std::chrono::seconds(10));
  EXPECT_EQ(s.heartbeat_interval, std::chrono::seconds(10));
  EXPECT_EQ(s.stale_timeout, std::chrono::seconds(60));
  EXPECT_EQ(s.max_reconnect_attempts, 5u);
  EXPECT_TRUE(s.compress);
  EXPECT_EQ(s.ws_region, 2);
}

TEST_F(Session, StatusFollowsTheClientsNotices) {
  struct Ending {
    const char* name;
    std::function<void(FakeClient&)> end;
    Json last;
  };
  // The two endings from the LIVE reset the room and viewer count. A closed channel instead
  // becomes an error that keeps room "7301" and the last count, 50.
  const Ending endings[] = {
      {"LIVE ended", [](FakeClient& c) { c.send(live_ended()); },
       status("disconnected", "TikTok LIVE has ended")},
      {"client gave up", [](FakeClient& c) { c.send(ev::Disconnected{}); },
       status("disconnected", "TikTok LIVE has ended")},
      {"channel closed", [](FakeClient& c) { c.close(); },
       status("error", "LIVE connection ended: connection closed", "7301", 50)},
  };
  for (const auto& ending : endings) {
    // Every round starts from no session. `seen` skips the statuses of earlier rounds.
    live_disconnect(*manager, recorder.sink());
    const auto seen = recorder.items().size();
    connect();
    EXPECT_EQ(client.settings().back().username, "alice");
    for (const webcast::LiveClientEvent& e : std::vector<webcast::LiveClientEvent>{
             ev::Connected{"7301"}, viewers(42), ev::Reconnecting{4, 2, 5}, ev::Connected{"7301"}, viewers(50)}) {
      ASSERT_TRUE(client.send(e));
    }
    ending.end(client);
    ASSERT_TRUE(session_ended()) << ending.name;
    // Ending the session aborts the client task, and the task then finishes.
    EXPECT_TRUE(client.task().aborted() && eventually([&] { return client.task().finished(); }))
        << ending.name << ": the session's end stops the client task";

    const auto all = statuses();
    const std::vector<Json> got(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end());
    EXPECT_EQ(got, (std::vector<Json>{
                       status("connecting", "Connecting to TikTok LIVE\u2026"),
                       status("connected", "Connected to TikTok LIVE", "7301"),
                       status("connected", "Connected to TikTok LIVE", "7301", 42),
                       status("reconnecting", "Reconnecting (2/5) in 4s", "7301", 42),
                       status("connected", "Connected to TikTok LIVE", "7301", 42),
                       status("connected", "Connected to TikTok LIVE", "7301", 50),
                       ending.last,
                   }))
        << ending.name;
    EXPECT_EQ(Json::parse(status_json(manager->status_snapshot())), ending.last);
  }
}

TEST_F(Session, ForwardsTheSevenKindsOnceEach) {
  connect();
  const std::int64_t before = unix_millis_now();
  // Of these eight, only the gift that ends its streak (repeat_end 1) and the comment are
  // forwarded. Streak messages, Raw, Member and Social emit nothing.
  const webcast::LiveClientEvent sent[] = {
      ev::Connected{"7"}, gift(1, 0, 1), gift(1, 0, 2), ev::Raw{"WebcastGiftMessage", {0x08}},
      gift(1, 1, 3),      ev::Member{},  ev::Social{},  chat("hello"),
  };
  for (const auto& e : sent) ASSERT_TRUE(client.send(e));
  // wait_for returns as soon as four items are in. If fewer come, it returns after test::kSoon,
  // and the size check fails.
  const auto items = recorder.wait_for(4);  // connecting, connected, the gift, the comment
  const std::int64_t after = unix_millis_now();
  ASSERT_EQ(items.size(), 4u);

  std::vector<Emitted> events;
  for (const auto& item : items)
    if (item.event == "live-event") events.push_back(item);
  ASSERT_EQ(events.size(), 2u);
  // Checks that the timestamp falls between `before` and `after`, then returns it as text so it
  // can be spliced into the expected JSON.
  const auto stamp = [&](const Emitted& e) {
    const std::int64_t t = e.json()["timestamp"];
    EXPECT_TRUE(t >= before && t <= after) << t;
    return std::to_string(t);
  };
  EXPECT_EQ(events[0].text, R"({"avatarUrl":"https://p.example/a.jpg","giftId":"5655","giftName":"Rose","id":0,)"
                            R"("nickname":"Ann","quantity":3,"test":false,"timestamp":)" +
                                stamp(events[0]) + R"(,"type":"gift","username":"ann"})")
      << "the streak's running messages took no id";
  EXPECT_EQ(events[1].text, R"({"avatarUrl":"https://p.example/a.jpg","fanClubLevel":null,"id":1,"isFollower":false,)"
                            R"("isModerator":false,"isSuperFan":false,"message":"hello","nickname":"Ann","test":false,)"
                            R"("timestamp":)" + stamp(events[1]) + R"(,"type":"comment","username":"ann"})");
  // Forwarded events take consecutive ids from 0, so after two events the next id is 2.
  EXPECT_EQ(manager->next_event_id, 2u);
}

TEST_F(Session, ConnectFailureIsShownOnlyWhileCurrent) {
  client.fail_with(live::error::UserNotFound{"alice"});
  live_connect(manager, "alice", recorder.sink());
  ASSERT_TRUE(session_ended());
  EXPECT_EQ(statuses(), (std::vector<Json>{status("connecting", "Connecting to TikTok LIVE\u2026"),
                                           status("error", "Could not connect: user not found: alice")}));

  // Superseded while connecting (the abort ends the look-up with a failure): the failure writes
  // nothing over "Not connected", and a new "live_connect" is accepted.
  client.hold(true);
  live_connect(manager, "alice", recorder.sink());
  ASSERT_TRUE(eventually([&] { return client.settings().size() == 2; }));
  live_disconnect(*manager, recorder.sink());
  ASSERT_TRUE(session_ended());
  client.hold(false);
  const auto all = statuses();
  // Two statuses from the failed connect, then "connecting" and the initial status from the
  // disconnect. The aborted look-up adds no error.
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all.back(), Json::parse(status_json(kInitial)));
  EXPECT_EQ(manager->status_snapshot(), kInitial);
  EXPECT_TRUE(live_connect(manager, "alice", recorder.sink()));
}

TEST_F(Session, DisconnectStopsEverything) {
  connect();
  ASSERT_TRUE(client.send(ev::Connected{"7"}));
  ASSERT_TRUE(client.send(chat("before")));
  // Connecting, connected and the comment.
  ASSERT_EQ(recorder.wait_for(3).size(), 3u);
  Task client_task = client.task();

  live_disconnect(*manager, recorder.sink());
  ASSERT_TRUE(session_ended());
  EXPECT_TRUE(eventually([&] { return client_task.finished(); }));
  EXPECT_TRUE(client_task.aborted());
  EXPECT_FALSE(client.send(chat("after"))) << "the session let go of its channel";
  const auto items = recorder.items();
  // The disconnect adds exactly one item, the initial status.
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items.back().text, status_json(kInitial));
}

TEST_F(Session, StatusEventsKeepTheOrderOfChangesUnderAConcurrentDisconnect) {
  // Each round sleeps 200 µs longer than the last (0 to 3.8 ms), so the disconnect lands at
  // different points of the feeder's run. The feeder stops at 5000 counts or at the first send
  // that fails.
  for (int round = 0; round < 20; ++round) {
    const auto seen = statuses().size();
    connect();
    ASSERT_TRUE(client.send(ev::Connected{"7"}));
    std::thread feeder([&] {
      for (std::int64_t n = 1; n <= 5000 && client.send(viewers(n)); ++n) {
      }
    });
    std::this_thread::sleep_for(std::chrono::microseconds(200 * round));
    live_disconnect(*manager, recorder.sink());
    feeder.join();
    ASSERT_TRUE(session_ended());

    // The last event is the disconnect's, and it is what the status holds; before it, the viewer
    // counts rise in the order they were set.
    auto all = statuses();
    all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(seen));
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back(), Json::parse(status_json(kInitial))) << "round " << round;
    EXPECT_EQ(manager->status_snapshot(), kInitial);
    std::int64_t last = -1;
    // The last status is skipped here, since it is the disconnect's. The connected statuses before
    // it must show viewer counts that never fall, starting above -1.
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
      if (all[i]["state"] != "connected") continue;
      EXPECT_GE(all[i]["viewerCount"].get<std::int64_t>(), last);
      last = all[i]["viewerCount"];
    }
  }
}
