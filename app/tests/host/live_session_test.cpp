// A LIVE room reaching the real window: the application's start-up and commands against fake TikTok
// servers on loopback (the look-ups and the push connection), with the page listening to
// "live-status" and "live-event" as the front end does.
#include "host_support.hpp"

#include "live_client/testing.hpp"
#include "live_client/websocket/frame.hpp"

#include "fake_push_server.hpp"
#include "push_frames.hpp"
#include "run.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace gantrove::app::testing {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::FakePushServer;
using test::FakeServer;
using test::PushAnswer;
using test::PushPeer;
using test::Response;

Bytes gift_payload(int repeat_end, int repeat_count) {
  pbw::W user, details;
  user.s(3, "Ann").s(38, "ann");
  details.u(11, 1).s(16, "Rose");  // a streak gift
  return pbw::W().u(2, 5655).u(5, repeat_count).m(7, user).u(9, repeat_end).m(15, details).b;
}

Bytes frame(std::vector<test::Item> messages) { return test::msg_frame({std::move(messages), "", false}, true); }

// The heartbeat, then entering room 7301.
bool entered(PushPeer& peer) {
  auto heartbeat = peer.receive();
  auto enter = peer.receive();
  return heartbeat && enter && enter->data == *live::websocket::enter_room_frame("7301");
}

// The web site answers the room look-up and sets the session cookie; the push server's first
// connection carries a gift streak and a viewer count and then drops, the second one ends the LIVE.
struct FakeTikTok {
  FakeTikTok() {
    live::BaseUrls urls;
    urls.web_base_url = site.base_url();
    urls.webcast_base_url = site.base_url() + "webcast/";
    urls.ws_base_url = push.base_url();
    live::testing::set_process_base_urls(urls);
    live::testing::set_reconnect_second(10ms);
  }
  ~FakeTikTok() {
    live::testing::set_process_base_urls(std::nullopt);
    live::testing::set_reconnect_second(std::nullopt);
  }

  FakeServer site{[](const test::Request& req) {
    if (req.path() == "/api-live/user/room") {
      return Response::json(R"({"statusCode":0,"data":{"user":{"roomId":"7301","status":2}}})");
    }
    Response r = Response::json("");
    r.headers.push_back({"Set-Cookie", "ttwid=t1; Path=/"});
    return r;
  }};
  std::atomic<int> connections{0};
  FakePushServer push{[this](const test::Request&) {
    const int n = ++connections;
    return PushAnswer::accept([n](PushPeer& peer) {
      if (!entered(peer)) return;
      if (n == 1) {
        peer.send_binary(
            frame({{"WebcastGiftMessage", gift_payload(0, 1)}, {"WebcastGiftMessage", gift_payload(0, 2)}}));
        peer.send_binary(frame({{"WebcastGiftMessage", gift_payload(1, 3)}}));
        peer.send_binary(frame({{"WebcastRoomUserSeqMessage", pbw::W().u(3, 42).b}}));
        std::this_thread::sleep_for(100ms);
        peer.drop();
      } else {
        peer.send_binary(frame({{"WebcastControlMessage", pbw::W().u(2, 3).b}}));
        peer.wait_gone(10s);
      }
    });
  }};
};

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

Json status(std::string state, std::string message, std::string room = "", std::int64_t viewers = 0) {
  return {{"state", state}, {"username", "alice"}, {"message", message}, {"roomId", room}, {"viewerCount", viewers}};
}

TEST(HostLive, ARoomsEventsReachThePage) {
  FakeTikTok tiktok;
  Reports reports;
  Builder builder = app_builder({GANTROVE_EXECUTABLE}, reports, 1);
  EXPECT_EQ(run_app(builder, app_context({{"index.html", kLivePage}})), 0);
  ASSERT_EQ(reports.values.size(), 1u);
  const Json& got = reports.values[0];

  EXPECT_EQ(got["answer"], (Json{{"ok", true}, {"value", status("connecting", "Connecting to TikTok LIVE\u2026")}}));
  std::vector<Json> statuses;
  for (const auto& s : got["statuses"]) {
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
  EXPECT_EQ(got["after"], status("disconnected", "TikTok LIVE has ended"));

  ASSERT_EQ(got["events"].size(), 1u) << "one event for the whole streak";
  const Json& gift = got["events"][0];
  EXPECT_EQ(gift["keys"], Json::parse(R"(["avatarUrl","giftId","giftName","id","nickname","quantity","test",)"
                                      R"("timestamp","type","username"])"));
  Json event = gift["event"];
  EXPECT_GT(event["timestamp"].get<std::int64_t>(), 1'600'000'000'000);
  event.erase("timestamp");
  EXPECT_EQ(event, (Json{{"avatarUrl", nullptr}, {"giftId", "5655"}, {"giftName", "Rose"}, {"id", 0},
                         {"nickname", "Ann"}, {"quantity", 3}, {"test", false}, {"type", "gift"},
                         {"username", "ann"}}));
  EXPECT_EQ(tiktok.connections.load(), 2);
}

}  // namespace
}  // namespace gantrove::app::testing
