// The test-only executable's fake LIVE room (--fake-tiktok), in builds with the client's test seams.
#pragma once

#include <memory>

namespace gantrove::app::testing {

// Starts a fake TikTok on loopback and points this process's LIVE client at it until the answer
// is released. Any user name is live in room 7301; once the client has entered, the room sends a
// viewer count of 321, then Ann's (@ann) gift "Rose" × 5 as a finished streak, and then stays quiet
// until the client goes.
std::shared_ptr<void> fake_tiktok_room();

}  // namespace gantrove::app::testing
