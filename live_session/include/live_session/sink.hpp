// How the LIVE session reaches the application: every status change ("live-status") and every
// forwarded LIVE event ("live-event") goes to a sink the application provides, which emits it to the
// windows. The payload is compact JSON text, already in its final key order, to be handed to the
// pages as it is. Callable from any thread; it must not throw.
#pragma once

#include <functional>
#include <string>

namespace gantrove::live_session {

using EventSink = std::function<void(std::string event, std::string json_text)>;

}  // namespace gantrove::live_session
