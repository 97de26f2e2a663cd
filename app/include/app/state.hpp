// The managed objects that live for the whole process.
#pragma once

#include "common/guarded.hpp"
#include "common/runtime.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gantrove::app {

// Argument lists of later launches, in arrival order.
struct SecondInstanceQueue {
  Guarded<std::vector<std::vector<std::string>>> arguments;
};

// The LIVE status as the front end sees it.
struct LiveStatus {
  std::string state = "disconnected";
  std::string username;
  std::string message = "Not connected";
  std::string room_id;
  std::int64_t viewer_count = 0;
};

// One LIVE session at a time: its status, the handle of its task and two counters.
struct LiveConnectionManager {
  Guarded<LiveStatus> status;
  Guarded<std::optional<Task>> task;
  std::atomic<std::uint64_t> generation{0};
  std::atomic<std::uint64_t> next_event_id{0};
};

using LiveConnectionHandle = std::shared_ptr<LiveConnectionManager>;

}  // namespace gantrove::app
