// Wall-clock microseconds: the clock on which the test-only executables and the tests that drive
// them compare their times across processes.
#pragma once

#include <chrono>
#include <cstdint>

namespace gantrove::app::testing {

inline std::int64_t wall_microseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace gantrove::app::testing
