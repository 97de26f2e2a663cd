// Waiting in tests for a state that other threads bring about. The limit only bounds a hang: a
// wait that is met returns at once, so it is generous enough for a loaded machine.
#pragma once

#include <chrono>
#include <thread>

namespace gantrove::test {

inline constexpr std::chrono::seconds kSoon{30};

// Polls `done` until it holds (true) or `limit` has passed (false).
template <class Done>
bool eventually(Done done, std::chrono::milliseconds limit = kSoon) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace gantrove::test
