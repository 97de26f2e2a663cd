// Test hook of the test-only executable for the benchmarks: a log, in the order the host takes
// them, of the page's "simulate_keystroke" calls and of marks the page sets.
#pragma once

#include "desktop/core.hpp"

namespace gantrove::app::testing {

// Serves "test_mark" {"seq": n} (answers null) and "test_command_log" (answers the log so far and
// empties it: [{"mark": n, "us": t} or {"keystroke": chord, "us": t}, ...], t in wall-clock
// microseconds at the host's receipt). A "simulate_keystroke" call is logged and left to the
// application's own command (answers false).
desktop::InvokeHandler command_probe();

}  // namespace gantrove::app::testing
