#include "live_client/testing.hpp"
#include "live_session/manager.hpp"
#include "live_session/username.hpp"
#include "support.hpp"

#include "fake_server.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

using namespace gantrove;
using namespace gantrove::app;
using namespace gantrove::app::testing;
using desktop::Json;
using live_session::kInvalidLiveUsername;
using gantrove::test::FakeServer;
using gantrove::test::Response;

namespace {

struct LikeTotal : ::testing::Test {
  LikeTotal() {
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      ::unsetenv(name);
    }
    live::BaseUrls urls;
    urls.web_base_url = server.base_url();
    urls.webcast_base_url = server.base_url() + "webcast/";
    live::testing::set_process_base_urls(urls);
  }
  ~LikeTotal() override { live::testing::set_process_base_urls(std::nullopt); }

  void answer(std::string room, std::string info) {
    std::lock_guard g(mutex);
    room_reply = std::move(room);
    info_reply = std::move(info);
  }

  std::mutex mutex;
  std::string room_reply = R"({"statusCode":0,"data":{"user":{"roomId":"7301","status":2}}})";
  std::string info_reply = R"({"data":{"stats":{"like_count":1234}}})";
  FakeServer server{[this](const test::Request& req) {
    std::lock_guard g(mutex);
    if (req.path() == "/api-live/user/room") return Response::json(room_reply);
    if (req.path() == "/webcast/room/info/") return Response::json(info_reply);
    return Response::json("", 404);
  }};
  FakeApp app;
};

}  // namespace

TEST_F(LikeTotal, AnswersTheRoomAndItsLikes) {
  auto a = call(app, "live_like_total", {{"username", "  @@Alice_1 "}});
  ASSERT_TRUE(a.handled);
  ASSERT_TRUE(a.resolved) << a.value;
  EXPECT_EQ(a.text, R"({"roomId":"7301","likes":1234})");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].query("uniqueId"), "Alice_1");
  EXPECT_EQ(requests[1].query("room_id"), "7301");
}

TEST_F(LikeTotal, LikesBelowOneAreZero) {
  for (const char* info : {R"({"data":{"stats":{"like_count":-5}}})", R"({"data":{"stats":{}}})",
                           R"({"data":{"stats":{"like_count":0}}})",
                           R"({"data":{"stats":{"like_count":"12"}}})"}) {
    answer(R"({"statusCode":0,"data":{"user":{"roomId":"9","status":2}}})", info);
    auto a = call(app, "live_like_total", {{"username", "alice"}});
    ASSERT_TRUE(a.resolved) << a.value;
    EXPECT_EQ(a.value, (Json{{"roomId", "9"}, {"likes", 0}})) << info;
  }
}

TEST_F(LikeTotal, ErrorsCarryTheClientText) {
  struct Case {
    std::string room, info, sentence;
  };
  const std::string live_room = R"({"statusCode":0,"data":{"user":{"roomId":"9","status":2}}})";
  const std::vector<Case> cases{
      {R"({"statusCode":19881007})", "", "Could not fetch the TikTok LIVE room: user not found: alice"},
      {R"({"statusCode":0,"data":{"user":{"roomId":"9","status":4}}})", "",
       "Could not fetch the TikTok LIVE room: host not online: status=4"},
      {live_room, R"({"status_code":4003110})",
       "Could not fetch TikTok LIVE likes: age-restricted stream: 18+ room \u2014 pass session "
       "cookies to fetch_room_info()"},
      {live_room, "", "Could not fetch TikTok LIVE likes: invalid response: empty response from "
                      "room/info (http 200)"},
  };
  for (const auto& c : cases) {
    answer(c.room, c.info);
    auto a = call(app, "live_like_total", {{"username", "@alice"}});
    ASSERT_TRUE(a.handled);
    EXPECT_FALSE(a.resolved);
    EXPECT_EQ(a.value, c.sentence);
  }
}

TEST_F(LikeTotal, BadArgumentsMakeNoRequest) {
  auto bad_name = call(app, "live_like_total", {{"username", "@ alice"}});
  EXPECT_FALSE(bad_name.resolved);
  EXPECT_EQ(bad_name.value, kInvalidLiveUsername);

  auto missing = call(app, "live_like_total", Json::object());
  EXPECT_FALSE(missing.resolved);
  EXPECT_EQ(missing.value, desktop::refusal_missing_argument("live_like_total", "username"));

  auto number = call(app, "live_like_total", {{"username", 5}});
  EXPECT_FALSE(number.resolved);
  EXPECT_EQ(number.value, desktop::refusal_argument_type("live_like_total", "username", "a string"));

  EXPECT_TRUE(server.requests().empty());
}

TEST_F(LikeTotal, LeavesTheLiveSessionAlone) {
  auto manager = std::make_shared<live_session::LiveConnectionManager>();
  {
    auto status = manager->status.lock();
    status->state = "connected";
    status->username = "bob";
  }
  manager->next_event_id = 41;
  app.states().manage(manager);
  auto a = call(app, "live_like_total", {{"username", "alice"}});
  ASSERT_TRUE(a.resolved) << a.value;
  EXPECT_EQ(manager->status.lock()->state, "connected");
  EXPECT_EQ(manager->status.lock()->username, "bob");
  EXPECT_EQ(manager->next_event_id.load(), 41u);
  EXPECT_TRUE(app.emitted.empty());
}
