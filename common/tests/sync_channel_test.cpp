/*
 * Checks the bounded channel from make_sync_channel: try_send reports Accepted, Full or Closed,
 * receive_for reports Item or Closed within a wait, and one side sees the channel closed once
 * every handle of the other side has been destroyed or reassigned.
 */
#include "common/sync_channel.hpp"

#include "wait.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using namespace gantrove;
using namespace std::chrono_literals;

TEST(SyncChannel, OfferOutcomesFullAndClosed) {
  auto [tx, rx] = make_sync_channel<int>(2);
  EXPECT_EQ(tx.try_send(1), Offer::Accepted);
  EXPECT_EQ(tx.try_send(2), Offer::Accepted);
  // Capacity 2 is taken by the two queued items, so the third offer is refused without blocking.
  EXPECT_EQ(tx.try_send(3), Offer::Full);
  int v = 0;
  ASSERT_EQ(rx.receive_for(v, 0ms), Received::Item);
  EXPECT_EQ(v, 1);
  // Receiving the 1 freed one slot, so 4 fits and the queue again holds two items, 2 and 4.
  EXPECT_EQ(tx.try_send(4), Offer::Accepted);
  { auto gone = std::move(rx); }
  // Closed is reported even though both slots are still full.
  EXPECT_EQ(tx.try_send(5), Offer::Closed);
}

TEST(SyncChannel, EmptySendersCopyAndAssign) {
  SyncSender<int> empty;
  SyncSender<int> copy = empty;
  EXPECT_FALSE(copy.valid());
  auto [tx, rx] = make_sync_channel<int>(1);
  SyncSender<int> held = tx;
  held = empty;
  EXPECT_FALSE(held.valid());
  { auto drop = std::move(tx); }
  int v = 0;
  EXPECT_EQ(rx.receive_for(v, 0ms), Received::Closed) << "the reassigned copy let go of the channel";
}

TEST(SyncChannel, ASenderKnowsTheReceiverItFeeds) {
  auto [tx, rx] = make_sync_channel<int>(1);
  auto [other_tx, other_rx] = make_sync_channel<int>(1);
  SyncSender<int> copy = tx;
  EXPECT_TRUE(tx.feeds(rx));
  EXPECT_TRUE(copy.feeds(rx));
  EXPECT_FALSE(other_tx.feeds(rx));
  EXPECT_FALSE(SyncSender<int>().feeds(rx));
}

TEST(SyncChannel, ReceiverGetsQueuedItemsAfterSendersLeaveThenClosed) {
  auto [tx, rx] = make_sync_channel<std::string>(4);
  tx.try_send("a");
  tx.try_send("b");
  { auto drop = std::move(tx); }
  std::string s;
  EXPECT_EQ(rx.receive_for(s, 0ms), Received::Item);
  EXPECT_EQ(s, "a");
  EXPECT_EQ(rx.receive_for(s, 0ms), Received::Item);
  EXPECT_EQ(s, "b");
  // Closed comes only after every queued item has been taken.
  EXPECT_EQ(rx.receive_for(s, 10ms), Received::Closed);
}

TEST(SyncChannel, BlockedReceiverWakesOnSend) {
  auto [tx, rx] = make_sync_channel<int>(1);
  std::thread t([tx = tx] {
    std::this_thread::sleep_for(20ms);  // the receiver most likely waits by then; it holds either way
    tx.try_send(9);
  });
  int v = 0;
  EXPECT_EQ(rx.receive_for(v, test::kSoon), Received::Item);
  EXPECT_EQ(v, 9);
  t.join();
}
