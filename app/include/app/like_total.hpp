// "live_like_total": the like total of a user's current LIVE room.
#pragma once

#include "desktop/core.hpp"

#include <boost/asio/awaitable.hpp>

namespace gantrove::app {

// Task-run body: takes its "username" argument, looks up the room and its information and
// answers {"roomId", "likes"}.
boost::asio::awaitable<void> live_like_total(gantrove::desktop::Invocation inv);

}  // namespace gantrove::app
