// The one channel between the client and the LIVE session: 256 LiveClientEvent values, first in
// first out. Senders wait for room rather than drop an event; the session still reads what was
// queued after the client task has ended, then learns that the channel is closed.
#pragma once

#include "common/async_channel.hpp"
#include "live_client/error.hpp"
#include "webcast/events.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <expected>
#include <utility>

namespace gantrove::live {

using webcast::LiveClientEvent;
using EventSender = AsyncSender<LiveClientEvent>;
using EventReceiver = AsyncReceiver<LiveClientEvent>;

inline constexpr std::size_t kEventChannelCapacity = 256;

std::pair<EventSender, EventReceiver> make_event_channel();

// Waits, without blocking a thread, for room and queues the event. ConnectionClosed when the
// receiving end is gone (before or while waiting); the event is dropped.
boost::asio::awaitable<std::expected<void, LiveClientError>> send_client_event(const EventSender& sender,
                                                                               LiveClientEvent event);

// The next event; ConnectionClosed once the channel is closed and empty.
boost::asio::awaitable<std::expected<LiveClientEvent, LiveClientError>> next_event(EventReceiver& receiver);

}  // namespace gantrove::live
