#include "fake_room.hpp"

#include "fake_tiktok.hpp"
// The environment's proxies must not carry the look-ups to the room on loopback: including this
// clears them when the program starts.
#include "run.hpp"

namespace gantrove::app::testing {

std::shared_ptr<void> fake_tiktok_room() {
  return std::make_shared<FakeTikTok>([](test::PushPeer& peer, int) {
    if (!entered(peer)) return;
    peer.send_binary(frame({{"WebcastRoomUserSeqMessage", viewers_payload(321)}}));
    peer.send_binary(frame({{"WebcastGiftMessage", gift_payload(1, 5)}}));
    peer.wait_gone(std::chrono::minutes(10));
  });
}

}  // namespace gantrove::app::testing
