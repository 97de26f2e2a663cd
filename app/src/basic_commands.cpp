// The simple calling-thread commands: server URLs, live page probes, the media-store lookup and
// the second-launch queue.
#include <algorithm>

#include "app/commands.hpp"
#include "app/state.hpp"
#include "overlay_server/state.hpp"

namespace gantrove::app {
namespace {

using overlay::OverlayClient;
using overlay::OverlayServerHandle;

void answer_url(Invocation& inv, const char* unavailable, const char* not_started,
                const char* path) {
  auto* state = take_state<OverlayServerHandle>(inv, "state");
  if (!state) return;
  std::optional<std::uint16_t> port;
  {
    auto lock = (*state)->port.lock();
    if (lock.poisoned()) {
      inv.responder->reject(unavailable);
      return;
    }
    port = *lock;
  }
  if (!port) {
    inv.responder->reject(not_started);
    return;
  }
  inv.responder->resolve("http://127.0.0.1:" + std::to_string(*port) + path);
}

// Offers "{}" to every client without waiting; removes the clients whose page is gone and calls
// `live` for the others (a full queue still means a live page). Answers false when poisoned.
template <class OnLive>
bool probe_clients(overlay::OverlayServerState& state, OnLive live) {
  static const overlay::OverlayMessage probe = std::make_shared<const std::string>("{}");
  auto clients = state.clients.lock();
  if (clients.poisoned()) return false;
  std::erase_if(*clients, [&](const OverlayClient& client) {
    if (client.sender.try_send(probe) == Offer::Closed) return true;
    live(client);
    return false;
  });
  return true;
}

}  // namespace

void overlay_source_url(Invocation& inv) {
  answer_url(inv, "Overlay server state is unavailable.",
             "The local overlay server could not start. Restart Gantrove or close another copy.",
             "/overlay");
}

void sound_output_url(Invocation& inv) {
  answer_url(inv, "Sound output server state is unavailable.",
             "The local sound output server could not start. Restart Gantrove or close another copy.",
             "/sound-output");
}

void active_screens(Invocation& inv) {
  auto* state = take_state<OverlayServerHandle>(inv, "state");
  if (!state) return;
  std::vector<int> screens;
  bool ok = probe_clients(**state, [&](const OverlayClient& client) {
    if (client.has_screen && std::ranges::find(screens, client.screen) == screens.end())
      screens.push_back(client.screen);
  });
  if (!ok) {
    inv.responder->reject("Overlay clients are unavailable.");
    return;
  }
  std::ranges::sort(screens);
  inv.responder->resolve(screens);
}

void active_overlay_sources(Invocation& inv) {
  auto* state = take_state<OverlayServerHandle>(inv, "state");
  if (!state) return;
  std::vector<std::string> ids;
  bool ok = probe_clients(**state, [&](const OverlayClient& client) {
    if (client.overlay_id && !client.preview && std::ranges::find(ids, *client.overlay_id) == ids.end())
      ids.push_back(*client.overlay_id);
  });
  if (!ok) {
    inv.responder->reject("Overlay clients are unavailable.");
    return;
  }
  inv.responder->resolve(ids);
}

void has_sound_asset(Invocation& inv) {
  auto* state = take_state<OverlayServerHandle>(inv, "state");
  if (!state) return;
  auto id = take_arg<std::string>(inv, "id");
  if (!id) return;
  auto audio = (*state)->audio.lock();
  inv.responder->resolve(!audio.poisoned() && audio->entries.contains(*id));
}

void take_second_instance_arguments(Invocation& inv) {
  auto* queue = take_state<SecondInstanceQueue>(inv, "queue");
  if (!queue) return;
  std::vector<std::vector<std::string>> taken;
  {
    auto lock = queue->arguments.lock();
    if (!lock.poisoned()) taken = std::exchange(*lock, {});
  }
  inv.responder->resolve(taken);
}

}  // namespace gantrove::app
