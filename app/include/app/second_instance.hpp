// A later launch reaching the running copy.
#pragma once

#include "desktop/core.hpp"
#include "desktop/plugins/instance_guard.hpp"

#include <string_view>

namespace gantrove::app {

inline constexpr std::string_view kSecondInstanceEvent = "single-instance";
inline constexpr std::string_view kMainWindow = "main";

// Main thread, in this order: a lone deep link goes to the deep-link plugin; the whole argument
// list joins SecondInstanceQueue (dropped when its lock is poisoned); the window "main", when it
// exists, is shown, unminimised and focused; every window hears "single-instance" with null.
void on_second_instance(desktop::App& app, const desktop::plugins::SecondLaunch& launch);

}  // namespace gantrove::app
