// Process start-up: managed state, plugins, the command dispatcher, the setup hook and the
// application context, then the desktop layer's event loop owns the main thread.
#pragma once

#include "desktop/builder.hpp"
#include "desktop/context.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace gantrove::app {

// The overlay server's media store: the temp directory joined with "gantrove-obs-audio-<pid>".
std::filesystem::path media_store_dir(const std::filesystem::path& temp_dir, long pid);

// Test seams of the test-only executable; the shipped one uses the defaults.
struct RunOptions {
  // The overlay server's port in place of 47831 (0: any free port, which "overlay_source_url"
  // then names), so window tests do not meet another running copy.
  std::optional<std::uint16_t> overlay_port;
  // The launch's arguments (program path first) in place of the process's command line, so the
  // test-only executable's own flags are not taken for a launch's link.
  std::optional<std::vector<std::string>> launch_args;
};

// The managed states, the plugins in their order, the command dispatcher and the setup hook
// (which starts the overlay server), for a process started with `launch_args` (program path first).
desktop::Builder startup_builder(const std::vector<std::string>& launch_args,
                                 const RunOptions& options = {});

// Starts the application with the context made by `make_context` on a thread with an 8 MiB
// stack. Returns the event loop's exit code; fatal stops end the process with code 101 and one
// line on standard error.
int run_with(std::function<desktop::Context()> make_context, RunOptions options = {});

// The program's entry: runs with the built-in application context.
int run();
int program_main();

}  // namespace gantrove::app
