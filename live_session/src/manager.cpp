#include "live_session/manager.hpp"

#include "live_session/session.hpp"
#include "live_session/username.hpp"

#include <utility>

namespace gantrove::live_session {
namespace {

// A session in one of these states has not ended: a new "live_connect" must wait for it to.
bool busy(const LiveStatus& status) {
  return status.state == state::kConnecting || status.state == state::kConnected ||
         status.state == state::kReconnecting;
}

// The sentence that refuses a new session now, if any.
std::optional<std::string_view> refusal(LiveConnectionManager& manager) {
  auto status = manager.status.lock();
  if (status.poisoned()) return kStatusUnavailable;
  if (busy(*status)) return kSessionBusy;
  return std::nullopt;
}

}  // namespace

Connector client_connector() {
  return [](live::LiveClientSettings settings) { return live::connect(std::move(settings)); };
}

LiveConnectionManager::LiveConnectionManager(Connector connector) : connector_(std::move(connector)) {}

LiveStatus LiveConnectionManager::status_snapshot() {
  auto locked = status.lock();
  if (locked.poisoned()) return LiveStatus{};
  return *locked;
}

void emit_live_status(const EventSink& sink, const LiveStatus& status) { sink("live-status", status_json(status)); }

std::expected<LiveStatus, std::string> live_connect(const std::shared_ptr<LiveConnectionManager>& manager,
                                                    std::string_view username, EventSink sink) {
  auto name = clean_live_username(username);
  if (!name) return std::unexpected(std::move(name.error()));
  if (auto refused = refusal(*manager)) return std::unexpected(std::string(*refused));

  const std::uint64_t own = manager->generation.fetch_add(1) + 1;
  {
    auto status = manager->status.lock();
    if (!status.poisoned()) {
      *status = LiveStatus{std::string(state::kConnecting), *name, std::string(message::kConnecting), "", 0};
      emit_live_status(sink, *status);
    }
  }

  Task session = spawn(Runtime::global(), [sink = std::move(sink), manager, own, name = *name](
                                              std::shared_ptr<Task::State>) {
    return run_live_session(sink, manager, own, name);
  });
  {
    // The previous session has ended or is ending (it was not busy): its handle is let go, not
    // aborted. With a poisoned lock the new session runs unsupervised and ends by its generation.
    auto slot = manager->task.lock();
    if (!slot.poisoned()) *slot = std::move(session);
  }
  return manager->status_snapshot();
}

LiveStatus live_disconnect(LiveConnectionManager& manager, const EventSink& sink) {
  manager.generation.fetch_add(1);
  {
    auto slot = manager.task.lock();
    if (!slot.poisoned()) {
      if (std::optional<Task> running = std::exchange(*slot, std::nullopt)) running->abort();
    }
  }
  {
    auto status = manager.status.lock();
    if (!status.poisoned()) {
      *status = LiveStatus{};
      emit_live_status(sink, *status);
    }
  }
  return manager.status_snapshot();
}

}  // namespace gantrove::live_session
