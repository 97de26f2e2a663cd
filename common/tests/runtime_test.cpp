#include "common/runtime.hpp"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <future>

using namespace gantrove;
using namespace std::chrono_literals;

TEST(Task, AbortCancelsAWaitAndRunsTeardown) {
  Runtime rt(2);
  std::promise<bool> torn_down;
  auto task = spawn(rt, [&](std::shared_ptr<Task::State>) -> asio::awaitable<void> {
    struct Teardown {
      std::promise<bool>& p;
      ~Teardown() { p.set_value(true); }
    } teardown{torn_down};
    asio::steady_timer timer(co_await asio::this_coro::executor, 1h);
    co_await timer.async_wait(asio::use_awaitable);
  });
  std::this_thread::sleep_for(20ms);
  task.abort();
  task.abort();
  auto f = torn_down.get_future();
  ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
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
  ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(f.get(), 42);
}
