/*
 * Drives the connection manager against a fake client and an event recorder. The fixture holds
 * each session in the connecting state, and the tests check the status records returned and
 * emitted, the generation counter, refusal while busy, the user-name rule and the behaviour with
 * either lock poisoned. Teardown disconnects and then waits until no session still holds the
 * manager.
 */
#include "live_session/manager.hpp"
#include "live_session/username.hpp"

#include "session_support.hpp"

#include <gtest/gtest.h>

using namespace gantrove;
using namespace gantrove::live_session;
using namespace gantrove::live_session::testing;

namespace {

// The default record; status_json shows it as disconnected with the message "Not connected".
const LiveStatus kInitial{};

LiveStatus status(std::string state, std::string username, std::string message, std::string room = "",
                  std::int64_t viewers = 0) {
  return LiveStatus{std::move(state), std::move(username), std::move(message), std::move(room), viewers};
}

// The record live_connect writes and returns for the name "alice".
const LiveStatus kConnectingAlice = status("connecting", "alice", "Connecting to TikTok LIVE\u2026");

struct Manager : ::testing::Test {
  Manager() { client.hold(true); }  // sessions stay "connecting" unless a test lets them go on
  // Releases the hold and disconnects before closing the client, then waits for each session to
  // drop its share of the manager.
  ~Manager() override {
    client.hold(false);
    live_disconnect(*manager, recorder.sink());
    client.close();
    // Each session holds the manager: once only the test does, every session has ended.
    EXPECT_TRUE(eventually([&] { return manager.use_count() == 1; })) << "a session outlived the test";
  }

  // Every item the recorder saw must be a live-status event; returns their texts in the recorder's
  // order.
  std::vector<std::string> status_texts() {
    std::vector<std::string> out;
    for (const auto& item : recorder.items()) {
      EXPECT_EQ(item.event, "live-status");
      out.push_back(item.text);
    }
    return out;
  }

  FakeClient client;
  Recorder recorder;
  std::shared_ptr<LiveConnectionManager> manager = std::make_shared<LiveConnectionManager>(client.connector());
};

}  // namespace

TEST(LiveUsername, Rule) {
  const std::vector<std::pair<std::string, std::string>> good{
      {"ab", "ab"},
      {std::string(24, 'x'), std::string(24, 'x')},
      {" \u3000@@@Alice.B_9\t\n", "Alice.B_9"},
      {"@x.y", "x.y"},
  };
  for (const auto& [given, cleaned] : good) {
    auto r = clean_live_username(given);
    ASSERT_TRUE(r) << given;
    EXPECT_EQ(*r, cleaned);
  }
  // Each bad name fails after cleaning: "@a" leaves one byte, "@@" leaves none, "alice@" keeps its
  // trailing "@", "@ alice" keeps the space because trimming ran first, and non-ASCII bytes fail
  // the character check.
  for (const std::string& bad : std::vector<std::string>{"", "a", "@a", std::string(25, 'x'), "@ alice", "ali ce", "al-ice",
                          "al\u00EDce", "@@", "alice@", "a\xFF"}) {
    auto r = clean_live_username(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), kInvalidLiveUsername);
  }
}

// Keys stay in the record's field order, not sorted; a negative or maximal viewer count and a
// quote in the name pass through unchanged.
TEST(LiveStatusJson, FixedKeyOrder) {
  const std::pair<LiveStatus, std::string> cases[] = {
      {kInitial, R"({"state":"disconnected","username":"","message":"Not connected","roomId":"","viewerCount":0})"},
      {status("reconnecting", "a.b", reconnecting_message(4, 2, 5), "7301", -3),
       R"({"state":"reconnecting","username":"a.b","message":"Reconnecting (2/5) in 4s","roomId":"7301",)"
       R"("viewerCount":-3})"},
      {status("connecting", "x\"y", "Connecting to TikTok LIVE\u2026", "", INT64_MAX),
       "{\"state\":\"connecting\",\"username\":\"x\\\"y\",\"message\":\"Connecting to TikTok LIVE\u2026\","
       "\"roomId\":\"\",\"viewerCount\":9223372036854775807}"},
      {status("error", "a", "bad \xFF byte"),  // replaced, never thrown
       "{\"state\":\"error\",\"username\":\"a\",\"message\":\"bad \xEF\xBF\xBD byte\",\"roomId\":\"\","
       "\"viewerCount\":0}"},
  };
  for (const auto& [given, text] : cases) EXPECT_EQ(status_json(given), text);
  // The connecting message is 25 ASCII bytes plus a three-byte ellipsis.
  EXPECT_EQ(std::string(message::kConnecting).size(), 28u);
}

// The generation rises once per accepted connect and once per disconnect, even with nothing
// running; a refused connect leaves it unchanged.
TEST_F(Manager, ConnectDisconnectAndGenerations) {
  EXPECT_EQ(manager->status_snapshot(), kInitial);

  auto first = live_connect(manager, "  @@alice ", recorder.sink());
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, kConnectingAlice);
  // The counter starts at 0 and fetch_add returns the old value, so the first session owns
  // generation 1.
  EXPECT_EQ(manager->generation, 1u);

  auto busy = live_connect(manager, "bob", recorder.sink());
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), kSessionBusy);
  EXPECT_EQ(manager->generation, 1u);

  EXPECT_EQ(live_disconnect(*manager, recorder.sink()), kInitial);
  EXPECT_EQ(manager->generation, 2u);
  EXPECT_EQ(live_disconnect(*manager, recorder.sink()), kInitial) << "no session: reset and emitted anyway";
  EXPECT_EQ(manager->generation, 3u);

  auto again = live_connect(manager, "Bob_2", recorder.sink());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->username, "Bob_2");
  EXPECT_EQ(manager->generation, 4u);

  const std::string connecting_bob =
      R"({"state":"connecting","username":"Bob_2","message":"Connecting to TikTok LIVE…","roomId":"",)"
      R"("viewerCount":0})";
  // Four records: the refused connect emitted nothing, and each disconnect emitted the initial
  // record.
  EXPECT_EQ(status_texts(), (std::vector<std::string>{status_json(kConnectingAlice), status_json(kInitial),
                                                      status_json(kInitial), connecting_bob}));
}

TEST_F(Manager, RefusesOnlyWhileBusy) {
  const std::pair<std::string, bool> cases[] = {
      {"connecting", true}, {"connected", true}, {"reconnecting", true}, {"disconnected", false}, {"error", false},
  };
  for (const auto& [state, refused] : cases) {
    // Clears the previous iteration's session, then forces the state straight into the record
    // without going through live_connect.
    live_disconnect(*manager, recorder.sink());
    const LiveStatus before = status(state, "old", "whatever", "9", 12);
    *manager->status.lock() = before;
    const auto generation = manager->generation.load();
    const auto emitted = recorder.items().size();

    auto answer = live_connect(manager, "alice", recorder.sink());
    if (refused) {
      ASSERT_FALSE(answer) << state;
      EXPECT_EQ(answer.error(), kSessionBusy);
      EXPECT_EQ(manager->status_snapshot(), before) << state;
      EXPECT_EQ(manager->generation, generation);
      EXPECT_EQ(recorder.items().size(), emitted);
    } else {
      ASSERT_TRUE(answer) << state;
      // A state that is not busy is overwritten whole, so the old room "9" and 12 viewers do not
      // carry over.
      EXPECT_EQ(*answer, kConnectingAlice) << "the old room and viewers are gone";
      EXPECT_EQ(manager->generation, generation + 1);
    }
  }
}

// The name is checked before the busy test and the generation bump, so a bad name leaves the
// counter at 0, emits nothing and never calls the connector.
TEST_F(Manager, BadNameChangesNothing) {
  auto answer = live_connect(manager, "@ alice", recorder.sink());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), kInvalidLiveUsername);
  EXPECT_EQ(manager->generation, 0u);
  EXPECT_TRUE(recorder.items().empty());
  EXPECT_EQ(client.connects(), 0);
}

TEST_F(Manager, PoisonedStatusLock) {
  manager->status.poison();
  auto answer = live_connect(manager, "alice", recorder.sink());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), kStatusUnavailable);
  EXPECT_EQ(manager->generation, 0u);

  *manager->status.lock() = status("connected", "bob", "Connected to TikTok LIVE", "7");
  // The snapshot ignores whatever sits behind a poisoned lock and returns the default record.
  EXPECT_EQ(manager->status_snapshot(), kInitial) << "a poisoned lock answers the initial record";
  EXPECT_EQ(live_disconnect(*manager, recorder.sink()), kInitial);
  // Disconnect still bumps the generation, though it cannot write or emit the reset record.
  EXPECT_EQ(manager->generation, 1u);
  EXPECT_TRUE(recorder.items().empty()) << "nothing written, nothing emitted";
}

TEST_F(Manager, PoisonedTaskLockLeavesTheSessionToItsGeneration) {
  manager->task.poison();
  client.hold(false);
  ASSERT_TRUE(live_connect(manager, "alice", recorder.sink()));
  ASSERT_TRUE(client.wait_connects(1));
  EXPECT_FALSE(manager->task.lock()->has_value()) << "no handle stored";

  live_disconnect(*manager, recorder.sink());  // cannot abort: the session ends at its next event
  // The superseded session receives this event, skips its status update because its generation is
  // stale, then leaves its loop; leaving runs StopClient, which aborts the client task.
  client.send(webcast::event::Connected{"7"});
  EXPECT_TRUE(eventually([&] { return client.task().finished(); })) << "the session's end stops the client";
  EXPECT_EQ(manager->status_snapshot(), kInitial) << "the superseded session wrote nothing";
}
