// Test hooks of the test-only executables: scripted LIVE events emitted from a worker thread
// through the application's event path, and a page probe that times the LIVE listener.
#pragma once

#include "desktop/core.hpp"

#include <memory>

namespace gantrove::app::testing {

// Serves the command "test_emit_live":
//   {"events": [{"event": "live-event", "payload": {...}}, ...],
//    "count": n          (default: the number of events; the list is repeated in order),
//    "perSecond": r      (default 0: as fast as the thread goes),
//    "stamp": "key"      (optional: each payload object gets key = its sequence number as text),
//    "times": true       (optional: answer the emission times)}
// Each event is emitted to every window with App::emit, as the LIVE session emits, at the k-th
// tick of the rate counted from the start (no drift). Answers once the last one is out:
// {"emitted": n, "microseconds": [wall-clock time of each emission, when asked for]}.
// Bad arguments are refused with a sentence. Threads still running are stopped and joined when
// the handler goes away.
desktop::InvokeHandler live_emitter();

// A page script that, in the main window, registers the first "live-event" listener of the page
// (before the front end's own) and keeps each entry time in window.__liveProbe.entries.
std::unique_ptr<desktop::Plugin> live_probe_plugin();

}  // namespace gantrove::app::testing
