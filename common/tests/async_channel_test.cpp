/*
 * Exercises the bounded async channel on real Runtime threads: a full channel holds senders back
 * in order, queued items stay readable after the senders are gone, dropping the receiver refuses
 * sends, aborting a task ends its wait, and many concurrent senders lose nothing. run_on blocks
 * the test thread on a coroutine's future. Progress and parked_after show that a spawned body is
 * suspended inside a given step before the test checks counts or acts on the channel.
 */
#include "common/async_channel.hpp"
#include "common/runtime.hpp"

#include "wait.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <future>
#include <string>
#include <vector>

using namespace gantrove;
using namespace std::chrono_literals;

namespace {

template <class T>
T run_on(Runtime& rt, asio::awaitable<T> body) {
  // get() blocks the calling thread until the coroutine ends and rethrows any exception it raised.
  return asio::co_spawn(rt.executor(), std::move(body), asio::use_future).get();
}

asio::awaitable<void> pause(std::chrono::milliseconds d) {
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  co_await t.async_wait(asio::use_awaitable);
}

// How far a spawned task's body has got: it records its state, then the number of each step
// before taking it.
struct Progress {
  std::shared_ptr<Task::State> state;
  std::atomic<int> step{0};

  void start(std::shared_ptr<Task::State> s) { state = std::move(s); }
  void reached(int n) { step = n; }
};

// Blocks until the task has reached step `n` and then given its strand up. Its coroutine runs on
// that strand and leaves it only to wait (or at its end), so a turn of the strand that comes after
// the step finds the coroutine waiting inside that step, or past every step.
bool parked_after(Progress& progress, int n) {
  if (!test::eventually([&] { return progress.step.load() >= n; })) return false;
  // Shared so the posted handler can still set the value after a timed-out wait has returned.
  auto turn = std::make_shared<std::promise<void>>();
  asio::post(progress.state->strand, [turn] { turn->set_value(); });
  return turn->get_future().wait_for(test::kSoon) == std::future_status::ready;
}

// Collects items until receive yields an empty optional, which ends the vector.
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

// With room for two, sends 1 and 2 complete and send 3 waits; draining frees room, so the
// remaining sends finish in order.
TEST(AsyncChannel, FullChannelHoldsSendersBackAndKeepsOrder) {
  Runtime rt(2);
  auto [tx, rx] = make_async_channel<int>(2);
  std::atomic<int> sent{0};
  Progress progress;
  // tx is moved in, so this task holds the only sender.
  auto producer = spawn(rt, [&, tx = std::move(tx)](std::shared_ptr<Task::State> state) -> asio::awaitable<void> {
    progress.start(std::move(state));
    for (int i = 1; i <= 6; ++i) {
      progress.reached(i);
      const bool queued = co_await tx.send(i);
      EXPECT_TRUE(queued);
      ++sent;
    }
  });
  ASSERT_TRUE(parked_after(progress, 3));
  EXPECT_EQ(sent.load(), 2) << "the third send waits for room";
  auto got = run_on(rt, drain(rx));
  EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(sent.load(), 6);
}

// Capacity 4 means neither send waits on the one-thread runtime; both items are queued before any
// receive.
TEST(AsyncChannel, QueuedItemsOutliveEverySenderThenClosed) {
  Runtime rt(1);
  auto [tx, rx] = make_async_channel<std::string>(4);
  AsyncSender<std::string> copy = tx;
  // Both senders are moved into this coroutine, and the drain below still returns their items
  // before it ends.
  run_on(rt, [](AsyncSender<std::string> a, AsyncSender<std::string> b) -> asio::awaitable<void> {
    co_await a.send("a");
    co_await b.send("b");
  }(std::move(tx), std::move(copy)));
  EXPECT_EQ(run_on(rt, drain(rx)), (std::vector<std::string>{"a", "b"}));
}

// Capacity 1: send 1 is queued and send 2 waits. Dropping the receiver makes the waiting send
// return false, and send 3 is refused at once.
TEST(AsyncChannel, ReceiverGoneRefusesWaitingAndLaterSends) {
  Runtime rt(2);
  auto [tx, rx] = make_async_channel<int>(1);
  std::promise<std::vector<bool>> results;
  Progress progress;
  // The copy leaves the outer tx alive, so only the receiver's end can close the channel here.
  auto producer = spawn(rt, [&, tx = tx](std::shared_ptr<Task::State> state) -> asio::awaitable<void> {
    progress.start(std::move(state));
    std::vector<bool> r;
    for (int i = 1; i <= 3; ++i) {
      progress.reached(i);
      const bool queued = co_await tx.send(i);  // the second waits: the channel is full
      r.push_back(queued);
    }
    results.set_value(r);
  });
  ASSERT_TRUE(parked_after(progress, 2));
  rx.reset();
  auto f = results.get_future();
  ASSERT_EQ(f.wait_for(test::kSoon), std::future_status::ready);
  EXPECT_EQ(f.get(), (std::vector<bool>{true, false, false}));
}

// Done sets its promise from a destructor, so the promise is fulfilled only when the coroutine
// frame is destroyed, showing that the abort ended the task.
TEST(AsyncChannel, AbortedWaitsQueueNothingAndEndTheirTasks) {
  Runtime rt(2);
  auto [tx, rx] = make_async_channel<int>(1);
  std::promise<void> sender_done, receiver_done;
  Progress sending, receiving;
  auto sender = spawn(rt, [&, tx = tx](std::shared_ptr<Task::State> state) -> asio::awaitable<void> {
    struct Done { std::promise<void>& p; ~Done() { p.set_value(); } } done{sender_done};
    sending.start(std::move(state));
    sending.reached(1);
    co_await tx.send(1);
    sending.reached(2);
    co_await tx.send(2);  // waits until aborted
    ADD_FAILURE() << "the aborted send went on";
  });
  ASSERT_TRUE(parked_after(sending, 2));
  // The channel holds 1 and send 2 is parked, so the abort must cancel it without queueing 2.
  sender.abort();
  ASSERT_EQ(sender_done.get_future().wait_for(test::kSoon), std::future_status::ready);
  tx.reset();
  EXPECT_EQ(run_on(rt, drain(rx)), std::vector<int>{1});

  auto [tx2, rx2] = make_async_channel<int>(1);
  // The task shares the receiver, and tx2 stays alive in this scope, so receive can end only
  // through the abort.
  auto held = std::make_shared<AsyncReceiver<int>>(std::move(rx2));
  auto receiver = spawn(rt, [&, held](std::shared_ptr<Task::State> state) -> asio::awaitable<void> {
    struct Done { std::promise<void>& p; ~Done() { p.set_value(); } } done{receiver_done};
    receiving.start(std::move(state));
    receiving.reached(1);
    co_await held->receive();
    ADD_FAILURE() << "the aborted receive went on";
  });
  ASSERT_TRUE(parked_after(receiving, 1));
  receiver.abort();
  ASSERT_EQ(receiver_done.get_future().wait_for(test::kSoon), std::future_status::ready);
}

// Four senders on four threads share capacity 8, and the receiver pauses every 97 items so that
// senders pile up waiting for room.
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
  // Only the tasks' copies are left, so the drain can end only after every sender's copy is gone.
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
  // Items from different senders may interleave, but each sender's own items must arrive as 0, 1,
  // 2 and so on.
  for (auto [s, i] : got) EXPECT_EQ(i, next[s]++) << "sender " << s << " out of order";
}
