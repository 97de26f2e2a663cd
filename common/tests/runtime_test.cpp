#include "common/runtime.hpp"

#include "wait.hpp"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <atomic>
#include <future>

using namespace gantrove;
using namespace std::chrono_literals;

TEST(Task, AbortCancelsAWaitAndRunsTeardown) {
  Runtime rt(2);
  std::promise<bool> torn_down;
  std::atomic<bool> started{false};
  auto task = spawn(rt, [&](std::shared_ptr<Task::State>) -> asio::awaitable<void> {
    struct Teardown {
      std::promise<bool>& p;
      ~Teardown() { p.set_value(true); }
    } teardown{torn_down};
    asio::steady_timer timer(co_await asio::this_coro::executor, 1h);
    started = true;
    co_await timer.async_wait(asio::use_awaitable);
  });
  // An abort before the body has started skips it (nothing to tear down); this one comes after.
  // It reaches the task on its strand, so once the body has started it finds it at the timer.
  ASSERT_TRUE(test::eventually([&] { return started.load(); }));
  task.abort();
  task.abort();
  auto f = torn_down.get_future();
  ASSERT_EQ(f.wait_for(test::kSoon), std::future_status::ready);
  EXPECT_TRUE(task.aborted());
}

TEST(Task, RunsToCompletion) {
  Runtime rt(1);
  std::promise<int> result;
  auto task = spawn(rt, [&](std::shared_ptr<Task::State>) -> asio::awaitable<void> {
    result.set_value(42);
    co_return;
  });
  auto f = result.get_future();
  ASSERT_EQ(f.wait_for(test::kSoon), std::future_status::ready);
  EXPECT_EQ(f.get(), 42);
}
