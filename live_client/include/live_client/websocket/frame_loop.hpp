// The frame loop: drives one connected push WebSocket until it is finished with. It enters the
// room, sends heartbeats, watches for silence and turns every push frame into events on the
// session's channel: inflate, decode, acknowledge when asked, dispatch each message, send each
// event in order (waiting while the channel is full).
#pragma once

#include "live_client/client_events.hpp"
#include "live_client/error.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace gantrove::live::websocket {

// The connected WebSocket as the loop uses it. Control frames are the socket's business (a Ping
// is answered with a Pong of the same payload); it reports each one it receives.
class PushSocket {
 public:
  struct Message {
    boost::system::error_code error;  // set: the stream has ended (a Close, end of stream, a fault)
    bool binary = false;
    std::vector<std::uint8_t> data;
  };

  virtual ~PushSocket() = default;
  // One binary message, sent and flushed.
  virtual boost::asio::awaitable<boost::system::error_code> send(std::span<const std::uint8_t> bytes) = 0;
  // The next data message (binary or text), or how the stream ended.
  virtual boost::asio::awaitable<Message> receive() = 0;
  // Called for every Ping, Pong or Close frame received, on the loop's executor.
  virtual void on_control_frame(std::function<void()> seen) = 0;
  // Drops the connection; a pending receive completes with an error.
  virtual void close() = 0;
};

struct FrameLoopParams {
  std::string room_id;                          // decimal
  std::chrono::milliseconds heartbeat_interval;  // must be greater than zero
  std::chrono::milliseconds stale_timeout;
  // Sends Connected(room_id) once the room is entered: after a reconnect, so that the session
  // shows "connected" again.
  bool announce_connected = false;
};

// A normal end for every end of a running connection (watchdog, Close, end of stream, read
// error, failed heartbeat, the session's receiver gone); an error only when the opening frames
// cannot be built (InvalidResponse) or sent (WebSocket).
boost::asio::awaitable<std::expected<void, LiveClientError>> run_frame_loop(PushSocket& socket,
                                                                           FrameLoopParams params,
                                                                           EventSender events);

}  // namespace gantrove::live::websocket
