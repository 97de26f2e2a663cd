// Process start-up: managed state, plugins, the command dispatcher, the setup hook and the
// application context, then the desktop layer's event loop owns the main thread.
#pragma once

#include "desktop/builder.hpp"
#include "desktop/context.hpp"
#include "desktop/core.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gantrove::app {

// The overlay server's media store: the temp directory joined with "gantrove-obs-audio-<pid>".
std::filesystem::path media_store_dir(const std::filesystem::path& temp_dir, long pid);

// What a test-only executable adds to the application; the shipped one adds nothing.
struct TestHooks {
  // Tried before the application's own commands; answers false for a name that is not its own.
  desktop::InvokeHandler commands;
  // Page scripts (and commands) of probes.
  std::vector<std::unique_ptr<desktop::Plugin>> plugins;
  // The overlay server's port in place of the fixed one; 0 picks a free port, so a test can run
  // beside a running copy of the application.
  std::optional<std::uint16_t> overlay_port;
  // The launch's arguments (program path first) in place of the process's command line, so the
  // test-only executable's own flags are not taken for a launch's link.
  std::optional<std::vector<std::string>> launch_args;
};

// The managed states, the plugins in their order, the command dispatcher and the setup hook
// (which starts the overlay server), for a process started with `launch_args` (program path first).
desktop::Builder startup_builder(const std::vector<std::string>& launch_args, TestHooks hooks = {});

// Starts the application with the context made by `make_context` on a thread with an 8 MiB
// stack. Returns the event loop's exit code; fatal stops end the process with code 101 and one
// line on standard error.
int run_with(std::function<desktop::Context()> make_context, TestHooks hooks = {});

// The program's entry: runs with the built-in application context.
int run();
int program_main();

}  // namespace gantrove::app
