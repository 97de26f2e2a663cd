// A LIVE room reaching the real window: the application's start-up and commands against fake TikTok
// servers on loopback (the look-ups and the push connection), with the page listening to
// "live-status" and "live-event" as the front end does.
#include "host_support.hpp"

#include "fake_tiktok.hpp"
#include "run.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace gantrove::app::testing {
namespace {

using namespace std::chrono_literals;

// The first push connection carries a gift streak and a viewer count and then drops, the second
// one ends the LIVE.
void room(test::PushPeer& peer, int connection) {
  // On a connection for which entered reports false, nothing is sent and the peer is left as it
  // is.
  if (!entered(peer)) return;
  if (connection == 1) {
    // The three gift messages, split over two frames, are expected by the test to become a single
    // live-event with quantity 3, not one event each.
    peer.send_binary(
        frame({{"WebcastGiftMessage", gift_payload(0, 1)}, {"WebcastGiftMessage", gift_payload(0, 2)}}));
    peer.send_binary(frame({{"WebcastGiftMessage", gift_payload(1, 3)}}));
    // A viewer count of 42 gives the third status its viewerCount. The count is still carried by
    // the reconnecting and reconnected statuses.
    peer.send_binary(frame({{"WebcastRoomUserSeqMessage", viewers_payload(42)}}));
    std::this_thread::sleep_for(100ms);
    // Dropping this first connection produces the "Reconnecting (1/5) in 2s" status, and the app
    // then opens the second connection.
    peer.drop();
  } else {
    // The test expects this control message to end the LIVE, giving the final disconnected status
    // with the room and viewers cleared.
    peer.send_binary(frame({{"WebcastControlMessage", pbw::W().u(2, 3).b}}));
    // Keeps the second connection open for up to ten seconds, until the app closes it.
    peer.wait_gone(10s);
  }
}

// Both listeners are registered before live_connect is invoked, so the first connecting status is
// not missed. finish waits 200 ms after the end so that any later status or event would still be
// recorded before the report.
constexpr const char* kLivePage = R"(<script>
const statuses = [], events = [];
let answer = null;
Promise.all([
  G.listen('live-status', e => {
    statuses.push({ keys: Object.keys(e.payload), status: e.payload });
    if (e.payload.message === 'TikTok LIVE has ended') finish();
  }),
  G.listen('live-event', e => events.push({ keys: Object.keys(e.payload), event: e.payload })),
]).then(async () => { answer = await settle(G.invoke('live_connect', { username: '  @alice' })); });
async function finish() {
  await new Promise(resolve => setTimeout(resolve, 200));  // nothing may follow the end
  report({ answer, statuses, events, after: await G.invoke('live_connection_status') });
}
</script>)";

// The username is always "alice" even though the page connects with '  @alice', so the app must
// strip the spaces and the @. room and viewers default to an empty id and 0.
Json status(std::string state, std::string message, std::string room = "", std::int64_t viewers = 0) {
  return {{"state", state}, {"username", "alice"}, {"message", message}, {"roomId", room}, {"viewerCount", viewers}};
}

TEST(HostLive, ARoomsEventsReachThePage) {
  FakeTikTok tiktok(room);
  Reports reports;
  Builder builder = app_builder({GANTROVE_EXECUTABLE}, reports, 1);
  EXPECT_EQ(run_app(builder, app_context({{"index.html", kLivePage}})), 0);
  ASSERT_EQ(reports.values.size(), 1u);
  const Json& got = reports.values[0];

  // The live_connect answer is itself the connecting status.
  EXPECT_EQ(got["answer"], (Json{{"ok", true}, {"value", status("connecting", "Connecting to TikTok LIVE\u2026")}}));
  std::vector<Json> statuses;
  for (const auto& s : got["statuses"]) {
    // Key order is checked from the page's Object.keys, separately from the values.
    EXPECT_EQ(s["keys"], Json::parse(R"(["state","username","message","roomId","viewerCount"])"));
    statuses.push_back(s["status"]);
  }
  EXPECT_EQ(statuses, (std::vector<Json>{
                          status("connecting", "Connecting to TikTok LIVE\u2026"),
                          status("connected", "Connected to TikTok LIVE", "7301"),
                          status("connected", "Connected to TikTok LIVE", "7301", 42),
                          status("reconnecting", "Reconnecting (1/5) in 2s", "7301", 42),
                          status("connected", "Connected to TikTok LIVE", "7301", 42),
                          status("disconnected", "TikTok LIVE has ended"),
                      }));
  // After the end, live_connection_status still reports the disconnected status.
  EXPECT_EQ(got["after"], status("disconnected", "TikTok LIVE has ended"));

  ASSERT_EQ(got["events"].size(), 1u) << "one event for the whole streak";
  const Json& gift = got["events"][0];
  EXPECT_EQ(gift["keys"], Json::parse(R"(["avatarUrl","giftId","giftName","id","nickname","quantity","test",)"
                                      R"("timestamp","type","username"])"));
  Json event = gift["event"];
  // The timestamp varies from run to run, so it is only checked to be a millisecond time after
  // 1.6e12 and then removed before the comparison.
  EXPECT_GT(event["timestamp"].get<std::int64_t>(), 1'600'000'000'000);
  event.erase("timestamp");
  EXPECT_EQ(event, (Json{{"avatarUrl", nullptr}, {"giftId", "5655"}, {"giftName", "Rose"}, {"id", 0},
                         {"nickname", "Ann"}, {"quantity", 3}, {"test", false}, {"type", "gift"},
                         {"username", "ann"}}));
  // One connection that drops plus one that ends the LIVE gives two.
  EXPECT_EQ(tiktok.connections(), 2);
}

}  // namespace
}  // namespace gantrove::app::testing
