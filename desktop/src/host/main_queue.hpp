// Work posted to the main loop from any thread, run there in posting order.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace gantrove::desktop::host {

// Records the calling thread as the one that runs the main loop.
void mark_main_thread();
bool on_main_thread();

// Closed when the application's run ends, so a late post from a worker never reaches an
// application that is gone: it is dropped instead.
class MainQueue : public std::enable_shared_from_this<MainQueue> {
 public:
  void post(std::function<void()> fn);
  // Drops what is queued and every later post.
  void close();

 private:
  friend struct MainQueueDrain;
  // Runs one batch; true when more work arrived meanwhile.
  bool drain();

  std::mutex mutex_;
  std::deque<std::function<void()>> items_;
  bool scheduled_ = false;
  bool closed_ = false;
};

}  // namespace gantrove::desktop::host
