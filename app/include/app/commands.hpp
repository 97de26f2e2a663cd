// The command dispatcher for the application's own commands.
#pragma once

#include "desktop/core.hpp"

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string_view>

namespace gantrove::app {

using desktop::Invocation;
using desktop::Json;

// Serves the application commands; false when the name is none of them.
bool invoke_handler(Invocation& inv);

// Taking what a calling-thread body needs. On failure the invocation is refused with the
// framework's text and the result is empty; the body must then return without running.
template <class T>
T* take_state(Invocation& inv, std::string_view parameter) {
  T* state = inv.app ? inv.app->state<T>() : nullptr;
  if (!state) inv.responder->reject(desktop::refusal_missing_state(inv.command, parameter));
  return state;
}

template <class T>
std::optional<T> take_arg(Invocation& inv, std::string_view key) {
  auto value = desktop::take_argument<T>(inv, key);
  if (!value) {
    inv.responder->reject(value.error());
    return std::nullopt;
  }
  return std::move(*value);
}

// Bodies. Each takes its own state and arguments and answers the invocation exactly once.
void overlay_source_url(Invocation& inv);
void sound_output_url(Invocation& inv);
void active_screens(Invocation& inv);
void active_overlay_sources(Invocation& inv);
void has_sound_asset(Invocation& inv);
void take_second_instance_arguments(Invocation& inv);
void simulate_keystroke(Invocation& inv);
void live_connect(Invocation& inv);
void live_disconnect(Invocation& inv);
void live_connection_status(Invocation& inv);

}  // namespace gantrove::app
