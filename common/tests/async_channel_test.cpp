#include "common/async_channel.hpp"
#include "common/runtime.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_future.hpp>

#include <future>
#include <string>
#include <vector>

using namespace gantrove;
using namespace std::chrono_literals;

namespace {

template <class T>
T run_on(Runtime& rt, asio::awaitable<T> body) {
  return asio::co_spawn(rt.executor(), std::move(body), asio::use_future).get();
}

asio::awaitable<void> pause(std::chrono::milliseconds d) {
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  co_await t.async_wait(asio::use_awaitable);
}

template <class T>
asio::awaitable<std::vector<T>> drain(AsyncReceiver<T>& rx) {
  std::vector<T> out;
  for (;;) {
    auto item = co_await rx.receive();
    if (!item) co_return out;
    out.push_back(std::move(*item));
  }
}

}  // namespace

TEST(AsyncChannel, FullChannelHoldsSendersBackAndKeepsOrder) {
  Runtime rt(2);
  auto [tx, rx] = make_async_channel<int>(2);
  std::atomic<int> sent{0};
  auto producer = spawn(rt, [&, tx = std::move(tx)](auto) -> asio::awaitable<void> {
    for (int i = 1; i <= 6; ++i) {
      const bool queued = co_await tx.send(i);
      EXPECT_TRUE(queued);
      ++sent;
    }
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(sent.load(), 2) << "the third send waits for room";
  auto got = run_on(rt, drain(rx));
  EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(sent.load(), 6);
}

TEST(AsyncChannel, QueuedItemsOutliveEverySenderThenClosed) {
  Runtime rt(1);
  auto [tx, rx] = make_async_channel<std::string>(4);
  AsyncSender<std::string> copy = tx;
  run_on(rt, [](AsyncSender<std::string> a, AsyncSender<std::string> b) -> asio::awaitable<void> {
    co_await a.send("a");
    co_await b.send("b");
  }(std::move(tx), std::move(copy)));
  EXPECT_EQ(run_on(rt, drain(rx)), (std::vector<std::string>{"a", "b"}));
}

TEST(AsyncChannel, ReceiverGoneRefusesWaitingAndLaterSends) {
  Runtime rt(2);
  auto [tx, rx] = make_async_channel<int>(1);
  std::promise<std::vector<bool>> results;
  auto producer = spawn(rt, [&, tx = tx](auto) -> asio::awaitable<void> {
    std::vector<bool> r;
    for (int i = 1; i <= 3; ++i) {
      const bool queued = co_await tx.send(i);  // the second waits: the channel is full
      r.push_back(queued);
    }
    results.set_value(r);
  });
  std::this_thread::sleep_for(30ms);
  rx.reset();
  auto f = results.get_future();
  ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(f.get(), (std::vector<bool>{true, false, false}));
}

TEST(AsyncChannel, AbortedWaitsQueueNothingAndEndTheirTasks) {
  Runtime rt(2);
  auto [tx, rx] = make_async_channel<int>(1);
  std::promise<void> sender_done, receiver_done;
  auto sender = spawn(rt, [&, tx = tx](auto) -> asio::awaitable<void> {
    struct Done { std::promise<void>& p; ~Done() { p.set_value(); } } done{sender_done};
    co_await tx.send(1);
    co_await tx.send(2);  // waits until aborted
    ADD_FAILURE() << "the aborted send went on";
  });
  std::this_thread::sleep_for(30ms);
  sender.abort();
  ASSERT_EQ(sender_done.get_future().wait_for(5s), std::future_status::ready);
  tx.reset();
  EXPECT_EQ(run_on(rt, drain(rx)), std::vector<int>{1});

  auto [tx2, rx2] = make_async_channel<int>(1);
  auto held = std::make_shared<AsyncReceiver<int>>(std::move(rx2));
  auto receiver = spawn(rt, [&, held](auto) -> asio::awaitable<void> {
    struct Done { std::promise<void>& p; ~Done() { p.set_value(); } } done{receiver_done};
    co_await held->receive();
    ADD_FAILURE() << "the aborted receive went on";
  });
  std::this_thread::sleep_for(30ms);
  receiver.abort();
  ASSERT_EQ(receiver_done.get_future().wait_for(5s), std::future_status::ready);
}

TEST(AsyncChannel, ManySendersOnManyThreadsLoseNothing) {
  Runtime rt(4);
  constexpr int kSenders = 4, kItems = 2000;
  auto [tx, rx] = make_async_channel<std::pair<int, int>>(8);
  std::vector<Task> tasks;
  for (int s = 0; s < kSenders; ++s) {
    tasks.push_back(spawn(rt, [s, tx = tx](auto) -> asio::awaitable<void> {
      for (int i = 0; i < kItems; ++i) co_await tx.send({s, i});
    }));
  }
  tx.reset();
  auto got = run_on(rt, [](AsyncReceiver<std::pair<int, int>>& rx) -> asio::awaitable<std::vector<std::pair<int, int>>> {
    std::vector<std::pair<int, int>> out;
    for (;;) {
      auto item = co_await rx.receive();
      if (!item) co_return out;
      out.push_back(*item);
      if (out.size() % 97 == 0) co_await pause(1ms);  // let the senders pile up
    }
  }(rx));
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kSenders * kItems));
  std::vector<int> next(kSenders, 0);
  for (auto [s, i] : got) EXPECT_EQ(i, next[s]++) << "sender " << s << " out of order";
}
