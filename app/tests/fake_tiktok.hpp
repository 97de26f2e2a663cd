// A fake TikTok on loopback for the application's tests: the web site answers the room look-up
// (room 7301, live) and sets the session cookie, and the push server runs the test's room script
// for each connection. While the object lives, the LIVE client of this process talks to them.
#pragma once

#include "live_client/testing.hpp"
#include "live_client/websocket/frame.hpp"

#include "fake_push_server.hpp"
#include "push_frames.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <string_view>
#include <vector>

namespace gantrove::app::testing {

// A gift sent by "Ann" (@ann): Rose, id 5655, a streak gift; the streak ends with repeat_end 1.
inline test::Bytes gift_payload(int repeat_end, int repeat_count) {
  pbw::W user, details;
  user.s(3, "Ann").s(38, "ann");
  details.u(11, 1).s(16, "Rose");
  return pbw::W().u(2, 5655).u(5, repeat_count).m(7, user).u(9, repeat_end).m(15, details).b;
}

inline test::Bytes viewers_payload(std::uint64_t count) { return pbw::W().u(3, count).b; }

// A gzipped push frame of these messages.
inline test::Bytes frame(std::vector<test::Item> messages) {
  return test::msg_frame({std::move(messages), "", false}, true);
}

// The client's first two messages: the heartbeat, then entering room 7301.
inline bool entered(test::PushPeer& peer) {
  auto heartbeat = peer.receive();
  auto enter = peer.receive();
  return heartbeat && enter && enter->data == *live::websocket::enter_room_frame("7301");
}

class FakeTikTok {
 public:
  // The room script gets the push connection and its number, counted from 1.
  using Room = std::function<void(test::PushPeer&, int connection)>;

  explicit FakeTikTok(Room room, std::chrono::milliseconds reconnect_second = std::chrono::milliseconds(10))
      : room_(std::move(room)) {
    live::BaseUrls urls;
    urls.web_base_url = site_.base_url();
    urls.webcast_base_url = site_.base_url() + "webcast/";
    urls.ws_base_url = push_.base_url();
    live::testing::set_process_base_urls(urls);
    live::testing::set_reconnect_second(reconnect_second);
  }
  ~FakeTikTok() {
    live::testing::set_process_base_urls(std::nullopt);
    live::testing::set_reconnect_second(std::nullopt);
  }
  FakeTikTok(const FakeTikTok&) = delete;
  FakeTikTok& operator=(const FakeTikTok&) = delete;

  int connections() const { return connections_.load(); }

 private:
  Room room_;
  std::atomic<int> connections_{0};
  test::FakeServer site_{[](const test::Request& req) {
    if (req.path() == "/api-live/user/room") {
      return test::Response::json(R"({"statusCode":0,"data":{"user":{"roomId":"7301","status":2}}})");
    }
    test::Response r = test::Response::json("");
    r.headers.push_back({"Set-Cookie", "ttwid=t1; Path=/"});
    return r;
  }};
  test::FakePushServer push_{[this](const test::Request&) {
    const int n = ++connections_;
    return test::PushAnswer::accept([this, n](test::PushPeer& peer) { room_(peer, n); });
  }};
};

}  // namespace gantrove::app::testing
