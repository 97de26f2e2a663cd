// The catalogue commands: "get_gift_catalog", "myinstants_list" and "now_playing", run as tasks.
#pragma once

#include "desktop/core.hpp"

#include <boost/asio/awaitable.hpp>

namespace gantrove::app {

// Takes "forceRefresh" and answers the gift catalogue from the data directory's cache or a download.
boost::asio::awaitable<void> get_gift_catalog(gantrove::desktop::Invocation inv);

// Takes the overlay server state (for its result cache), "kind", "query" and "page", and answers
// one page of the sound catalogue.
boost::asio::awaitable<void> myinstants_list(gantrove::desktop::Invocation inv);

// Answers the track of the first playing media player, or null.
boost::asio::awaitable<void> now_playing(gantrove::desktop::Invocation inv);

}  // namespace gantrove::app
