/*
 * Tests the command dispatcher on a FakeApp holding the second-instance queue, the overlay server
 * state and a live connection manager whose connector always fails at once. page() registers fake
 * overlay clients directly in the state's registry. Each test then drives commands and checks
 * their answers: exact name matching, server URLs, probes of live pages, sound assets,
 * second-instance arguments, missing state, and the live session's status and events.
 */
#include "app/state.hpp"
#include "live_session/manager.hpp"
#include "overlay_server/state.hpp"
#include "support.hpp"
#include "wait.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace gantrove;
using namespace gantrove::app;
using namespace gantrove::app::testing;
using desktop::Json;
using overlay::OverlayClient;
using overlay::OverlayMessage;

namespace {

struct Dispatcher : ::testing::Test {
  Dispatcher() {
    overlay = std::make_shared<overlay::OverlayServerState>("/tmp/gantrove-obs-audio-test");
    app.states().emplace<SecondInstanceQueue>();
    app.states().manage(overlay);
    app.states().manage(live_manager);
  }

  // Registers a page; the returned receiver keeps it alive.
  std::shared_ptr<SyncReceiver<OverlayMessage>> page(std::optional<std::string> overlay_id,
                                                     int screen = 0, bool preview = false) {
    // Each fake page gets a queue of kClientQueueSlots messages, the same capacity the server
    // uses.
    auto [tx, rx] = make_sync_channel<OverlayMessage>(overlay::kClientQueueSlots);
    // Screen 0 means the page has no screen, since the flag is screen != 0. The screen number is
    // narrowed to 8 bits.
    OverlayClient client{tx, std::move(overlay_id), screen != 0, static_cast<std::uint8_t>(screen),
                         preview};
    overlay->clients.lock()->push_back(std::move(client));
    // The test owns the receiving end. Resetting the pointer drops it, and the page then counts as
    // closed.
    return std::make_shared<SyncReceiver<OverlayMessage>>(std::move(rx));
  }

  // Counts the registry's records under its lock.
  std::size_t registered() { return overlay->clients.lock()->size(); }

  FakeApp app;
  overlay::OverlayServerHandle overlay;
  // Sessions of these tests find the streamer offline at once; nothing leaves the machine.
  std::shared_ptr<live_session::LiveConnectionManager> live_manager =
      std::make_shared<live_session::LiveConnectionManager>(
      [](live::LiveClientSettings) -> boost::asio::awaitable<live_session::ConnectResult> {
        // The connector fails immediately with HostNotOnline, which becomes the "host not online:
        // status=4" message checked later.
        co_return std::unexpected(live::error::HostNotOnline{"status=4"});
      });
};

}  // namespace

TEST_F(Dispatcher, UnknownNamesAreNotHandled) {
  // Names must match exactly: an extra character, different case, a missing character, the empty
  // name and a trailing space are all unhandled.
  for (const char* name : {"overlay_source_urlx", "Overlay_source_url", "overlay_source_ur", "", "live_connect "}) {
    EXPECT_FALSE(call(app, name).handled) << name;
  }
}

TEST_F(Dispatcher, ServerUrlsFollowThePortRecord) {
  struct Case {
    const char* command;
    const char* ending;
    const char* not_started;
    const char* unavailable;
  };
  const Case cases[] = {
      {"overlay_source_url", "/overlay",
       "The local overlay server could not start. Restart Gantrove or close another copy.",
       "Overlay server state is unavailable."},
      {"sound_output_url", "/sound-output",
       "The local sound output server could not start. Restart Gantrove or close another copy.",
       "Sound output server state is unavailable."},
  };
  for (const auto& c : cases) {
    *overlay->port.lock() = std::nullopt;
    auto a = call(app, c.command);
    EXPECT_FALSE(a.resolved);
    EXPECT_EQ(a.value, c.not_started);

    *overlay->port.lock() = 47831;
    a = call(app, c.command);
    EXPECT_TRUE(a.resolved);
    EXPECT_EQ(a.value, std::string("http://127.0.0.1:47831") + c.ending);
  }
  // A poisoned record gives a separate "unavailable" sentence, distinct from the not-started one.
  overlay->port.poison();
  for (const auto& c : cases) {
    auto a = call(app, c.command);
    EXPECT_FALSE(a.resolved);
    EXPECT_EQ(a.value, c.unavailable);
  }
}

TEST_F(Dispatcher, ActiveScreensProbesRemovesDeadPagesAndSorts) {
  // An empty registry answers an empty array.
  EXPECT_EQ(call(app, "active_screens").value, Json::array());

  // Screens are 3, 3, 1 and 7, and the page on screen 7 is closed at once. The answer [1,3] shows
  // duplicates merged, ascending order, and a page with an overlay id still counting by its
  // screen.
  auto a = page("ov-1", 3);
  auto b = page(std::nullopt, 3);
  auto c = page(std::nullopt, 1);
  auto dead = page(std::nullopt, 7);
  dead.reset();
  auto r = call(app, "active_screens");
  EXPECT_TRUE(r.resolved);
  EXPECT_EQ(r.value, Json::parse("[1,3]"));
  EXPECT_EQ(registered(), 3u) << "the closed page is removed";

  // Unlike for active_overlay_sources, preview pages do count here.
  auto preview = page(std::nullopt, 2, true);
  EXPECT_EQ(call(app, "active_screens").value, Json::parse("[1,2,3]"));

  // A page whose queue is full still counts as live and keeps its record.
  auto full = page(std::nullopt, 9);
  // Seventy probes are meant to fill every page's queue. The full page still answers as screen 9
  // and is not removed.
  for (int i = 0; i < 70; ++i) call(app, "active_screens");
  EXPECT_EQ(call(app, "active_screens").value, Json::parse("[1,2,3,9]"));
  // Five records remain: a, b, c, preview and full.
  EXPECT_EQ(registered(), 5u);

  // An accepted probe reaches the page as "{}".
  OverlayMessage got;
  // A zero wait returns at once, so this only passes if a probe is already queued on c.
  ASSERT_EQ(c->receive_for(got, std::chrono::milliseconds(0)), Received::Item);
  EXPECT_EQ(*got, "{}");
}

TEST_F(Dispatcher, ActiveOverlaySourcesListsEachIdOnceInRegistryOrderWithoutPreviews) {
  // Expected: the duplicate "zeta" is listed once, the preview "hidden" and the id-less page are
  // skipped, and the closed "gone" is removed, leaving 5 of 6 records. Registry order is kept,
  // unsorted.
  auto a = page("zeta");
  auto b = page("alpha");
  auto c = page("zeta");
  auto d = page("hidden", 0, true);
  auto e = page(std::nullopt, 4);
  auto gone = page("gone");
  gone.reset();
  auto r = call(app, "active_overlay_sources");
  EXPECT_TRUE(r.resolved);
  EXPECT_EQ(r.value, Json::parse(R"(["zeta","alpha"])"));
  EXPECT_EQ(registered(), 5u);
}

TEST_F(Dispatcher, ProbesAnswerUnavailableWhenTheRegistryIsPoisoned) {
  auto a = page("x", 1);
  // Both probes give the same sentence when the registry is poisoned.
  overlay->clients.poison();
  for (const char* name : {"active_screens", "active_overlay_sources"}) {
    auto r = call(app, name);
    EXPECT_FALSE(r.resolved) << name;
    EXPECT_EQ(r.value, "Overlay clients are unavailable.") << name;
  }
}

TEST_F(Dispatcher, HasSoundAssetMatchesExactIdAndRefusesBadArguments) {
  // Only the exact key "alert-1" is stored.
  overlay->audio.lock()->entries["alert-1"] =
      std::make_shared<const overlay::CachedAudio>(overlay::CachedAudio{"audio/mpeg", "/x", 3});
  struct Case {
    Json args;
    bool resolved;
    Json value;
  };
  // Matching is exact and case-sensitive: "ALERT-1", a path-like id and the empty id answer false,
  // while a missing or non-string id is refused.
  const Case cases[] = {
      {{{"id", "alert-1"}}, true, true},
      {{{"id", "ALERT-1"}}, true, false},
      {{{"id", "../etc/passwd"}}, true, false},
      {{{"id", ""}}, true, false},
      {Json::object(), false, desktop::refusal_missing_argument("has_sound_asset", "id")},
      {{{"id", 5}}, false, desktop::refusal_argument_type("has_sound_asset", "id", "a string")},
  };
  for (const auto& c : cases) {
    auto r = call(app, "has_sound_asset", c.args);
    EXPECT_EQ(r.resolved, c.resolved) << c.args;
    EXPECT_EQ(r.value, c.value) << c.args;
  }
  // A poisoned audio cache answers false, not an error, unlike the poisoned client registry.
  overlay->audio.poison();
  auto r = call(app, "has_sound_asset", {{"id", "alert-1"}});
  EXPECT_TRUE(r.resolved);
  EXPECT_EQ(r.value, false);
}

TEST_F(Dispatcher, SecondInstanceArgumentsAreTakenOnceInArrivalOrder) {
  auto* queue = app.state<SecondInstanceQueue>();
  // An empty queue answers an empty array.
  EXPECT_EQ(call(app, "take_second_instance_arguments").value, Json::array());
  queue->arguments.lock()->push_back({"/usr/bin/gantrove", "--one"});
  queue->arguments.lock()->push_back({"/usr/bin/gantrove", "gantrove://auth/callback?x=1"});
  auto r = call(app, "take_second_instance_arguments");
  EXPECT_TRUE(r.resolved);
  EXPECT_EQ(r.value, Json::parse(
                         R"([["/usr/bin/gantrove","--one"],["/usr/bin/gantrove","gantrove://auth/callback?x=1"]])"));
  // The first take empties the queue, so a second take is empty.
  EXPECT_EQ(call(app, "take_second_instance_arguments").value, Json::array());

  queue->arguments.lock()->push_back({"kept"});
  // With the queue poisoned, the command answers an empty array and leaves the stored entry in
  // place.
  queue->arguments.poison();
  r = call(app, "take_second_instance_arguments");
  EXPECT_TRUE(r.resolved);
  EXPECT_EQ(r.value, Json::array());
  EXPECT_EQ(queue->arguments.lock()->size(), 1u) << "a poisoned queue is left as it is";
}

TEST_F(Dispatcher, MissingStateIsRefusedByTheFramework) {
  // A FakeApp with no states at all. Each refusal names the handler's state parameter, "queue" or
  // "state".
  FakeApp bare;
  auto r = call(bare, "take_second_instance_arguments");
  EXPECT_FALSE(r.resolved);
  EXPECT_EQ(r.value, desktop::refusal_missing_state("take_second_instance_arguments", "queue"));
  r = call(bare, "active_screens");
  EXPECT_EQ(r.value, desktop::refusal_missing_state("active_screens", "state"));
  r = call(bare, "live_connect");  // the state is taken before the arguments
  EXPECT_EQ(r.value, desktop::refusal_missing_state("live_connect", "state"));
}

TEST_F(Dispatcher, LiveCommandsDriveTheSessionAndEmitThroughTheApplication) {
  const Json initial = {{"state", "disconnected"}, {"username", ""}, {"message", "Not connected"},
                        {"roomId", ""}, {"viewerCount", 0}};
  // Answers keep the status record's key order, as the "live-status" event does.
  const std::string initial_text =
      R"({"state":"disconnected","username":"","message":"Not connected","roomId":"","viewerCount":0})";
  // The status text is checked as a string, so the key order is tested as well.
  auto status = call(app, "live_connection_status");
  EXPECT_TRUE(status.resolved);
  EXPECT_EQ(status.text, initial_text);

  auto missing = call(app, "live_connect");
  EXPECT_FALSE(missing.resolved);
  EXPECT_EQ(missing.value, desktop::refusal_missing_argument("live_connect", "username"));
  auto number = call(app, "live_connect", {{"username", 7}});
  EXPECT_EQ(number.value, desktop::refusal_argument_type("live_connect", "username", "a string"));
  // "a" fails the username check, and neither refusal nor type errors emit any event.
  auto bad = call(app, "live_connect", {{"username", "a"}});
  EXPECT_EQ(bad.value, "Enter a valid public TikTok username (letters, numbers, dots or underscores).");
  EXPECT_TRUE(app.emitted.empty());

  const Json connecting = {{"state", "connecting"}, {"username", "alice"},
                           {"message", "Connecting to TikTok LIVE\u2026"}, {"roomId", ""}, {"viewerCount", 0}};
  Json failed = connecting;
  failed["state"] = "error";
  failed["message"] = "Could not connect: host not online: status=4";
  // " @@alice" is normalised to "alice": the surrounding space and the leading @ signs are
  // removed.
  auto connect = call(app, "live_connect", {{"username", " @@alice"}});
  EXPECT_TRUE(connect.resolved);
  // The session runs on its own thread and may have failed already, so either state is accepted.
  EXPECT_TRUE(connect.value == connecting || connect.value == failed) << connect.value;
  EXPECT_EQ(connect.text, R"({"state":")" + connect.value["state"].get<std::string>() +
                              R"(","username":"alice","message":")" + connect.value["message"].get<std::string>() +
                              R"(","roomId":"","viewerCount":0})");
  // The session fails on its own thread; wait for that state (the limit only stops a hang).
  test::eventually([&] { return call(app, "live_connection_status").value == failed; }, std::chrono::seconds(60));
  // Disconnecting returns the initial record.
  auto disconnect = call(app, "live_disconnect");
  EXPECT_TRUE(disconnect.resolved);
  EXPECT_EQ(disconnect.text, initial_text);

  // The session thread writes emitted, so it is read under the app's mutex.
  std::lock_guard g(app.mutex);
  // Exactly three live-status events arrive, in this order: connecting, then failed, then initial
  // after the disconnect.
  const std::vector<std::pair<std::string, Json>> expected{
      {"live-status", connecting}, {"live-status", failed}, {"live-status", initial}};
  EXPECT_EQ(app.emitted, expected);
}
