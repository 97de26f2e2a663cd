// A bounded channel between threads: senders offer without waiting, the receiver blocks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace gantrove {

enum class Offer { Accepted, Full, Closed };

namespace detail {
template <class T>
struct SyncChannelCore {
  explicit SyncChannelCore(std::size_t cap) : capacity(cap) {}
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> items;
  std::size_t capacity;
  std::size_t senders = 0;
  bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class SyncReceiver;

template <class T>
class SyncSender {
 public:
  SyncSender() = default;
  explicit SyncSender(std::shared_ptr<detail::SyncChannelCore<T>> core) : core_(std::move(core)) {
    if (!core_) return;  // a copy of an empty sender
    std::lock_guard g(core_->mutex);
    ++core_->senders;
  }
  SyncSender(const SyncSender& o) : SyncSender(o.core_) {}
  SyncSender(SyncSender&& o) noexcept : core_(std::move(o.core_)) {}
  SyncSender& operator=(SyncSender o) noexcept {
    std::swap(core_, o.core_);
    return *this;
  }
  ~SyncSender() {
    if (!core_) return;
    {
      std::lock_guard g(core_->mutex);
      --core_->senders;
    }
    core_->ready.notify_all();
  }

  // Never waits: the item is queued, or refused because the queue is full or nobody receives.
  Offer try_send(T item) const {
    {
      std::lock_guard g(core_->mutex);
      if (!core_->receiver_alive) return Offer::Closed;
      if (core_->items.size() >= core_->capacity) return Offer::Full;
      core_->items.push_back(std::move(item));
    }
    core_->ready.notify_one();
    return Offer::Accepted;
  }

  bool valid() const { return core_ != nullptr; }

  // True when this sender feeds `receiver` (so a receiver can find its own sender in a list).
  bool feeds(const SyncReceiver<T>& receiver) const { return core_ && core_ == receiver.core_; }

 private:
  std::shared_ptr<detail::SyncChannelCore<T>> core_;
};

enum class Received { Item, Timeout, Closed };

template <class T>
class SyncReceiver {
 public:
  explicit SyncReceiver(std::shared_ptr<detail::SyncChannelCore<T>> core) : core_(std::move(core)) {}
  SyncReceiver(SyncReceiver&&) noexcept = default;
  SyncReceiver(const SyncReceiver&) = delete;
  ~SyncReceiver() {
    if (!core_) return;
    std::lock_guard g(core_->mutex);
    core_->receiver_alive = false;
    core_->items.clear();
  }

  // Waits up to `timeout` for an item. Closed once every sender is gone and the queue is empty.
  template <class Rep, class Period>
  Received receive_for(T& out, std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock g(core_->mutex);
    core_->ready.wait_for(g, timeout, [&] { return !core_->items.empty() || core_->senders == 0; });
    if (!core_->items.empty()) {
      out = std::move(core_->items.front());
      core_->items.pop_front();
      return Received::Item;
    }
    return core_->senders == 0 ? Received::Closed : Received::Timeout;
  }

 private:
  friend class SyncSender<T>;
  std::shared_ptr<detail::SyncChannelCore<T>> core_;
};

template <class T>
std::pair<SyncSender<T>, SyncReceiver<T>> make_sync_channel(std::size_t capacity) {
  auto core = std::make_shared<detail::SyncChannelCore<T>>(capacity);
  return {SyncSender<T>(core), SyncReceiver<T>(core)};
}

}  // namespace gantrove
