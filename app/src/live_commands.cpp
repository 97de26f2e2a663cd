// "live_connect", "live_disconnect" and "live_connection_status": the LIVE session's commands, with
// a sink that emits the session's events through the application.
#include "app/commands.hpp"
#include "live_session/manager.hpp"

#include <memory>

namespace gantrove::app {
namespace {

using live_session::LiveConnectionManager;
using live_session::LiveStatus;
using LiveHandle = std::shared_ptr<LiveConnectionManager>;

live_session::EventSink app_sink(desktop::App* app) {
  return [app](std::string event, std::string json_text) { app->emit_json(std::move(event), std::move(json_text)); };
}

// The status record as the "live-status" event carries it, keys in its fixed order.
void answer_status(Invocation& inv, const LiveStatus& status) {
  inv.responder->resolve_json_text(live_session::status_json(status));
}

}  // namespace

void live_connect(Invocation& inv) {
  LiveHandle* manager = take_state<LiveHandle>(inv, "state");
  if (!manager) return;
  auto username = take_arg<std::string>(inv, "username");
  if (!username) return;
  auto status = live_session::live_connect(*manager, *username, app_sink(inv.app));
  if (!status) {
    inv.responder->reject(status.error());
    return;
  }
  answer_status(inv, *status);
}

void live_disconnect(Invocation& inv) {
  LiveHandle* manager = take_state<LiveHandle>(inv, "state");
  if (!manager) return;
  answer_status(inv, live_session::live_disconnect(**manager, app_sink(inv.app)));
}

void live_connection_status(Invocation& inv) {
  LiveHandle* manager = take_state<LiveHandle>(inv, "state");
  if (!manager) return;
  answer_status(inv, (*manager)->status_snapshot());
}

}  // namespace gantrove::app
