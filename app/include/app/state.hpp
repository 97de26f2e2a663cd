// The second-launch queue, one of the managed objects that live for the whole process (the others
// belong to their modules: overlay_server/state.hpp and live_session/manager.hpp).
#pragma once

#include "common/guarded.hpp"

#include <string>
#include <vector>

namespace gantrove::app {

// Argument lists of later launches, in arrival order.
struct SecondInstanceQueue {
  Guarded<std::vector<std::vector<std::string>>> arguments;
};

}  // namespace gantrove::app
