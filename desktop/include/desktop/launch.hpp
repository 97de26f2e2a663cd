// How this process was started: its command line, program path first.
#pragma once

#include <string>
#include <vector>

namespace gantrove::desktop {

// The command line as the process was started (program path first), read from /proc/self/cmdline;
// empty when it cannot be read.
std::vector<std::string> launch_arguments();

}  // namespace gantrove::desktop
