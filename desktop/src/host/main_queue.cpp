#include "main_queue.hpp"

#include <glib.h>

#include <thread>

namespace gantrove::desktop::host {
namespace {

std::thread::id g_main_thread;

}  // namespace

void mark_main_thread() { g_main_thread = std::this_thread::get_id(); }

bool on_main_thread() { return std::this_thread::get_id() == g_main_thread; }

// The idle source that drains a queue; it holds the queue alive while it is scheduled.
struct MainQueueDrain {
  static gboolean run(gpointer data) {
    auto& queue = **static_cast<std::shared_ptr<MainQueue>*>(data);
    return queue.drain() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  }
  static void release(gpointer data) { delete static_cast<std::shared_ptr<MainQueue>*>(data); }
};

void MainQueue::post(std::function<void()> fn) {
  std::unique_lock lock(mutex_);
  if (closed_) {
    lock.unlock();
    return;  // fn is dropped here, outside the lock
  }
  items_.push_back(std::move(fn));
  if (!scheduled_) {
    scheduled_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, MainQueueDrain::run,
                    new std::shared_ptr<MainQueue>(shared_from_this()), MainQueueDrain::release);
  }
}

void MainQueue::close() {
  std::deque<std::function<void()>> dropped;  // destroyed after the lock is released
  std::lock_guard lock(mutex_);
  closed_ = true;
  dropped.swap(items_);
}

bool MainQueue::drain() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(items_);
  }
  for (auto& fn : batch) {
    try {
      fn();
    } catch (...) {
      // A posted task that throws must not unwind through the C main loop.
    }
  }
  batch.clear();
  std::lock_guard lock(mutex_);
  if (items_.empty() || closed_) {
    scheduled_ = false;
    return false;
  }
  return true;
}

}  // namespace gantrove::desktop::host
