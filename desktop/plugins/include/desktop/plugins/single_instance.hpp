// The "single-instance" plugin: only one copy of the application runs per user.
//
// Before GTK starts (so without needing a display), a later copy hands its launch to the running
// copy and ends with exit code 0, before any window or port is opened. The running copy reads
// each launch on a thread of its own and calls the handler on the main thread, one launch at a
// time, in arrival order; the later copy waits for that (at most 10 s) before it ends.
#pragma once

#include "desktop/core.hpp"
#include "desktop/plugins/instance_guard.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gantrove::desktop::plugins {

using SecondLaunchHandler = std::function<void(App&, const SecondLaunch&)>;

// `launch_args` is this process's command line (program path first): what a later copy sends.
std::unique_ptr<Plugin> make_single_instance_plugin(SecondLaunchHandler on_second_launch,
                                                    std::vector<std::string> launch_args);

}  // namespace gantrove::desktop::plugins
