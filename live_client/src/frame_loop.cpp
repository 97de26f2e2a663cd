#include "live_client/websocket/frame_loop.hpp"

#include "live_client/websocket/frame.hpp"
#include "random.hpp"
#include "steps.hpp"

#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include <optional>

namespace gantrove::live::websocket {
namespace {

using Clock = std::chrono::steady_clock;

// What the reader hands the loop: one message at a time. Reader and loop run on the same strand.
struct Inbox {
  explicit Inbox(const asio::any_io_executor& executor) : doorbell(executor), resume(executor) {}
  std::optional<PushSocket::Message> message;
  Clock::time_point watchdog;  // moved by every message received, control frames included
  asio::steady_timer doorbell;  // the loop sleeps here until its next deadline; a message cuts it short
  asio::steady_timer resume;    // the reader sleeps here until the loop has handled its message
};

asio::awaitable<void> throw_if_cancelled() {
  auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none) {
    throw boost::system::system_error(asio::error::operation_aborted);
  }
}

// The next read starts only once the loop has handled the last message, so a slow session holds
// back the push stream instead of a queue growing in memory. After the end of the stream it
// waits until the loop is done with it.
asio::awaitable<void> read_messages(PushSocket& socket, Inbox& inbox, std::chrono::milliseconds stale) {
  for (;;) {
    PushSocket::Message message = co_await socket.receive();
    inbox.watchdog = Clock::now() + stale;
    const bool ended = static_cast<bool>(message.error);
    inbox.message = std::move(message);
    inbox.doorbell.cancel();
    do {
      inbox.resume.expires_at(Clock::time_point::max());
      co_await inbox.resume.async_wait(nothrow);
      co_await throw_if_cancelled();
    } while (inbox.message || ended);
  }
}

enum class Ready { Tick, Watchdog, Message };

// Waits until the heartbeat tick, the watchdog or a message is due. When several are, the one
// examined first is drawn at random and the others follow in the order tick, watchdog, message.
asio::awaitable<Ready> next_ready(Inbox& inbox, Clock::time_point next_tick) {
  for (;;) {
    const auto now = Clock::now();
    const bool ready[3] = {now >= next_tick, now >= inbox.watchdog, inbox.message.has_value()};
    const int first = std::uniform_int_distribution<int>(0, 2)(thread_generator());
    for (int k = 0; k < 3; ++k) {
      const int i = (first + k) % 3;
      if (ready[i]) co_return static_cast<Ready>(i);
    }
    inbox.doorbell.expires_at(std::min(next_tick, inbox.watchdog));
    co_await inbox.doorbell.async_wait(nothrow);
    co_await throw_if_cancelled();
  }
}

// False when the session's receiver is gone: the rest of the frame is dropped.
asio::awaitable<bool> handle_push_frame(PushSocket& socket, std::span<const std::uint8_t> bytes,
                                        const EventSender& events) {
  std::int64_t log_id = 0;
  auto response = open_push_frame(bytes, log_id);
  if (!response) co_return true;
  if (response->needs_ack && !response->internal_ext.empty()) {
    const Bytes ack = ack_frame(log_id, response->internal_ext);
    co_await socket.send(ack);  // a failed acknowledgement is ignored
  }
  for (const WebcastMessage& message : response->messages) {
    webcast::EventList produced = webcast::dispatch_webcast_message(message.type, message.payload);
    for (LiveClientEvent& event : produced) {
      const bool queued = co_await events.send(std::move(event));
      if (!queued) co_return false;
    }
  }
  co_return true;
}

struct CloseOnExit {
  PushSocket& socket;
  ~CloseOnExit() { socket.close(); }
};

asio::awaitable<void> drive(PushSocket& socket, Inbox& inbox, const FrameLoopParams& params,
                            const Bytes& heartbeat, Clock::time_point next_tick, const EventSender& events) {
  CloseOnExit close{socket};  // ends the reader's pending read
  for (;;) {
    const Ready ready = co_await next_ready(inbox, next_tick);
    switch (ready) {
      case Ready::Tick: {
        const auto failed = co_await socket.send(heartbeat);
        if (failed) co_return;
        next_tick += params.heartbeat_interval;  // ticks missed while busy follow one another
        break;
      }
      case Ready::Watchdog:
        co_return;
      case Ready::Message: {
        PushSocket::Message message = std::move(*inbox.message);
        inbox.message.reset();
        if (message.error) co_return;  // Close, end of stream or a read fault
        if (message.binary) {
          const bool go_on = co_await handle_push_frame(socket, message.data, events);
          if (!go_on) co_return;
        }
        inbox.resume.cancel();
        break;
      }
    }
  }
}

}  // namespace

asio::awaitable<std::expected<void, LiveClientError>> run_frame_loop(PushSocket& socket, FrameLoopParams params,
                                                                    EventSender events) {
  // However the loop ends (an abort included), the connection is dropped with it.
  struct Release {
    PushSocket& socket;
    ~Release() {
      socket.on_control_frame({});
      socket.close();
    }
  } release{socket};

  auto heartbeat = heartbeat_frame(params.room_id);
  if (!heartbeat) co_return std::unexpected(std::move(heartbeat.error()));
  const auto heartbeat_failed = co_await socket.send(*heartbeat);
  if (heartbeat_failed) co_return std::unexpected(error::WebSocket{{heartbeat_failed.message()}});
  auto enter = enter_room_frame(params.room_id);
  if (!enter) co_return std::unexpected(std::move(enter.error()));
  const auto enter_failed = co_await socket.send(*enter);
  if (enter_failed) co_return std::unexpected(error::WebSocket{{enter_failed.message()}});
  // The timer's first tick is taken now: the next heartbeat is one period away.
  const Clock::time_point next_tick = Clock::now() + params.heartbeat_interval;
  if (params.announce_connected) {
    LiveClientEvent connected = webcast::event::Connected{params.room_id};
    const bool queued = co_await events.send(std::move(connected));
    if (!queued) co_return std::expected<void, LiveClientError>{};
  }

  // Reader and loop share the inbox: one strand runs both, whatever executor called us.
  asio::any_io_executor executor = asio::make_strand(co_await asio::this_coro::executor);
  Inbox inbox(executor);
  inbox.watchdog = Clock::now() + params.stale_timeout;
  socket.on_control_frame([&inbox, stale = params.stale_timeout] { inbox.watchdog = Clock::now() + stale; });
  auto [order, reader_failure, loop_failure] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(executor, read_messages(socket, inbox, params.stale_timeout), asio::deferred),
          asio::co_spawn(executor, drive(socket, inbox, params, *heartbeat, next_tick, events), asio::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  if (order[0] == 0 && reader_failure) std::rethrow_exception(reader_failure);
  if (loop_failure) std::rethrow_exception(loop_failure);
  co_return std::expected<void, LiveClientError>{};
}

}  // namespace gantrove::live::websocket
