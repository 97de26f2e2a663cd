// One LIVE session at a time: the status the front end sees, the handle of the session task, the
// session generation and the event-id counter, and the bodies of "live_connect", "live_disconnect"
// and "live_connection_status".
//
// Every "live-status" is emitted while the status lock is held, so the events follow the order of
// the changes. The status lock and the task lock are never held together.
#pragma once

#include "common/guarded.hpp"
#include "common/runtime.hpp"
#include "live_client/client.hpp"
#include "live_session/sink.hpp"
#include "live_session/status.hpp"

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace gantrove::live_session {

using ConnectResult = std::expected<live::LiveConnection, live::LiveClientError>;
// How a session reaches the LIVE client: resolve the room, open the event channel, start the
// client task.
using Connector = std::function<boost::asio::awaitable<ConnectResult>(live::LiveClientSettings)>;

// The TikTok LIVE client's own `connect`, on the process-wide runtime.
Connector client_connector();

class LiveConnectionManager {
 public:
  // `connector` is what every session of this manager connects with.
  explicit LiveConnectionManager(Connector connector = client_connector());
  LiveConnectionManager(const LiveConnectionManager&) = delete;
  LiveConnectionManager& operator=(const LiveConnectionManager&) = delete;

  // A copy of the status; the initial record when the status lock is poisoned.
  LiveStatus status_snapshot();

  const Connector& connector() const { return connector_; }

  Guarded<LiveStatus> status;
  Guarded<std::optional<Task>> task;  // the session started by the last accepted "live_connect"
  // Advanced by every "live_connect" and "live_disconnect"; a session ends once it moved on.
  std::atomic<std::uint64_t> generation{0};
  std::atomic<std::uint64_t> next_event_id{0};  // the id of the next "live-event"

 private:
  Connector connector_;
};

// Emits the status as "live-status". Callers hold the status lock.
void emit_live_status(const EventSink& sink, const LiveStatus& status);

// "live_connect": cleans the name, refuses while a session is connecting, connected or
// reconnecting, otherwise starts a new session (status "connecting") and answers the status.
std::expected<LiveStatus, std::string> live_connect(const std::shared_ptr<LiveConnectionManager>& manager,
                                                    std::string_view username, EventSink sink);

// "live_disconnect": supersedes and aborts the running session, if any, resets the status to the
// initial record and emits it, even when no session exists.
LiveStatus live_disconnect(LiveConnectionManager& manager, const EventSink& sink);

}  // namespace gantrove::live_session
