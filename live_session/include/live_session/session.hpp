// The session task: connects through the client, then turns the client's events into "live-status"
// and "live-event" until the LIVE ends, the client gives up, the channel closes, or a newer
// "live_connect" or "live_disconnect" supersedes it. Reconnecting is the client's business; the
// session only reports it.
#pragma once

#include "live_client/settings.hpp"
#include "live_session/manager.hpp"
#include "live_session/sink.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace gantrove::live_session {

// What a session asks of the client: the cleaned name, the detected language and region, the
// process-wide URL roots, 10 s HTTP time-out, 10 s heartbeat, 60 s stale time-out, 5 reconnect
// attempts, compression, WebSocket region 2.
live::LiveClientSettings session_settings(std::string username);

// Runs one session of `manager` whose generation is `own_generation`. However it ends (an abort
// included), it aborts the client task. A session whose generation has moved on never writes the
// status again.
boost::asio::awaitable<void> run_live_session(EventSink sink, std::shared_ptr<LiveConnectionManager> manager,
                                              std::uint64_t own_generation, std::string username);

}  // namespace gantrove::live_session
