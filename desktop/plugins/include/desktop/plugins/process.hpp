// The "process" plugin: the front end ends the application or starts it again.
//
// "exit" {"code": 32-bit integer} answers null and ends the event loop with that exit code.
// "restart" answers null, ends the event loop with 0 and, once the windows are gone, replaces the
// process with the executable whose path was saved at start-up, without arguments. The path is
// the one the process was started from, so an update installed over it in the meantime is what
// starts. Every descriptor is closed by the exec (the single-instance lock and socket, listening
// ports); the single-instance plugin has already let go of its lock by then.
#pragma once

#include "desktop/core.hpp"

#include <expected>
#include <memory>
#include <string>

namespace gantrove::desktop::plugins {

std::unique_ptr<Plugin> make_process_plugin();

// Asks for a restart as "restart" does (the updater, once an update is installed). An error says
// why the executable cannot be started; nothing ends then. Main thread.
std::expected<void, std::string> restart(App& app);

}  // namespace gantrove::desktop::plugins
