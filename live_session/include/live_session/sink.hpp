// How the LIVE session reaches the application: every status change ("live-status") and every
// forwarded LIVE event ("live-event") goes to a sink the application provides, which emits it to the
// windows. Callable from any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace gantrove::live_session {

using EventSink = std::function<void(std::string event, nlohmann::json payload)>;

}  // namespace gantrove::live_session
