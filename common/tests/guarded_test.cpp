#include "common/guarded.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using gantrove::Guarded;

TEST(Guarded, HolderLeavingByExceptionPoisonsButKeepsData) {
  Guarded<std::vector<int>> g;
  g.lock()->push_back(1);
  EXPECT_FALSE(g.lock().poisoned());
  try {
    auto lock = g.lock();
    lock->push_back(2);
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  auto lock = g.lock();
  EXPECT_TRUE(lock.poisoned());
  EXPECT_EQ(*lock, (std::vector<int>{1, 2}));
}

TEST(Guarded, LockTakenDuringUnwindingOfAnotherExceptionIsNotPoisonedByIt) {
  Guarded<int> g;
  struct Cleanup {
    Guarded<int>& g;
    ~Cleanup() { *g.lock() = 7; }
  };
  try {
    Cleanup c{g};
    throw 1;
  } catch (int) {
  }
  EXPECT_FALSE(g.poisoned());
  EXPECT_EQ(*g.lock(), 7);
}
