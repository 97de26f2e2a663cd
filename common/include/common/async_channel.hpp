// A bounded first-in-first-out channel between coroutines of the async runtime. Senders wait for
// room instead of dropping an item. Once every sender is gone the receiver still gets every queued
// item and then learns that the channel is closed; once the receiver is gone every sender learns
// it, and what was queued is dropped. A wait can be cancelled (a task's abort): the waiting send
// then queues nothing.
//
// (Asio's experimental channel loses its buffered items when it is closed, hence this one.)
#pragma once

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace gantrove {

namespace asio = boost::asio;

namespace detail {

// Resumes one waiting coroutine: `ok` tells a sender whether its item was queued; the error is
// set only when the wait was cancelled.
struct ChannelWake {
  template <class Handler>
  explicit ChannelWake(Handler&& h)
      : executor(asio::get_associated_executor(h)), handler(std::forward<Handler>(h)) {}
  asio::any_io_executor executor;  // where the waiter runs
  asio::any_completion_handler<void(boost::system::error_code, bool)> handler;
};

// Completes on the waiter's own executor, never inside the caller's lock.
inline void complete_wait(ChannelWake wake, boost::system::error_code ec, bool ok) {
  auto executor = wake.executor;
  asio::post(executor, [h = std::move(wake.handler), ec, ok]() mutable { std::move(h)(ec, ok); });
}

template <class T>
class AsyncChannelCore : public std::enable_shared_from_this<AsyncChannelCore<T>> {
 public:
  explicit AsyncChannelCore(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

  void add_sender() {
    std::lock_guard g(mutex_);
    ++senders_;
  }

  void remove_sender() {
    std::optional<ChannelWake> receiver;
    {
      std::lock_guard g(mutex_);
      if (--senders_ == 0) receiver = take_receiver();
    }
    if (receiver) complete_wait(std::move(*receiver), {}, true);
  }

  void remove_receiver() {
    std::deque<T> dropped;
    std::deque<Waiting> refused;
    {
      std::lock_guard g(mutex_);
      receiver_alive_ = false;
      dropped.swap(items_);
      refused.swap(waiting_senders_);
    }
    for (auto& w : refused) complete_wait(std::move(w.handler), {}, false);
  }

  // Queues the item at once when that needs no wait: true, or false when the receiver is gone.
  // Nothing when the caller must wait.
  std::optional<bool> try_send(T& item) {
    std::optional<ChannelWake> receiver;
    std::optional<bool> done;
    {
      std::lock_guard g(mutex_);
      done = send_locked(item, receiver);
    }
    if (receiver) complete_wait(std::move(*receiver), {}, true);
    return done;
  }

  // Called by the send operation's initiation, on the sender's executor.
  template <class Handler>
  void wait_to_send(Handler&& handler, T item) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    ChannelWake wake(std::forward<Handler>(handler));
    std::optional<ChannelWake> receiver;
    std::optional<bool> done;
    std::uint64_t id = 0;
    {
      // One lock for the check and the queueing: room freed in between would be missed.
      std::lock_guard g(mutex_);
      done = send_locked(item, receiver);
      if (!done) {
        id = ++next_id_;
        waiting_senders_.push_back(Waiting{id, std::move(item), std::move(wake)});
      }
    }
    if (receiver) complete_wait(std::move(*receiver), {}, true);
    if (done) {
      complete_wait(std::move(wake), {}, *done);
      return;
    }
    watch(slot, id);
  }

  // The next item, or nothing: `closed` set when every sender is gone and nothing is queued,
  // else the caller must wait.
  std::optional<T> try_receive(bool& closed) {
    std::optional<T> item;
    std::optional<ChannelWake> sender;
    {
      std::lock_guard g(mutex_);
      closed = false;
      if (items_.empty()) {
        closed = senders_ == 0;
        return std::nullopt;
      }
      item.emplace(std::move(items_.front()));
      items_.pop_front();
      if (!waiting_senders_.empty()) {  // the first waiting sender takes the freed slot
        items_.push_back(std::move(*waiting_senders_.front().item));
        sender.emplace(std::move(waiting_senders_.front().handler));
        waiting_senders_.pop_front();
      }
    }
    if (sender) complete_wait(std::move(*sender), {}, true);
    return item;
  }

  // Called by the receive operation's initiation: completes once an item is queued or the
  // channel has closed.
  template <class Handler>
  void wait_to_receive(Handler&& handler) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    ChannelWake wake(std::forward<Handler>(handler));
    std::uint64_t id = 0;
    {
      std::lock_guard g(mutex_);
      if (!items_.empty() || senders_ == 0) {
        id = 0;
      } else {
        id = ++next_id_;
        receiver_ = Waiting{id, std::nullopt, std::move(wake)};
      }
    }
    if (id == 0) {
      complete_wait(std::move(wake), {}, true);
      return;
    }
    watch(slot, id);
  }

 private:
  struct Waiting {
    std::uint64_t id;
    std::optional<T> item;  // a sender's item; empty for the receiver
    ChannelWake handler;
  };

  std::optional<bool> send_locked(T& item, std::optional<ChannelWake>& receiver) {
    if (!receiver_alive_) return false;
    if (!waiting_senders_.empty() || items_.size() >= capacity_) return std::nullopt;
    items_.push_back(std::move(item));
    receiver = take_receiver();
    return true;
  }

  std::optional<ChannelWake> take_receiver() {
    if (!receiver_) return std::nullopt;
    std::optional<ChannelWake> h(std::move(receiver_->handler));
    receiver_.reset();
    return h;
  }

  // A cancelled wait leaves the channel: its item is not queued.
  void watch(asio::cancellation_slot slot, std::uint64_t id) {
    if (!slot.is_connected()) return;
    slot.assign([weak = this->weak_from_this(), id](asio::cancellation_type) {
      if (auto core = weak.lock()) core->cancel(id);
    });
  }

  void cancel(std::uint64_t id) {
    std::optional<ChannelWake> handler;
    {
      std::lock_guard g(mutex_);
      if (receiver_ && receiver_->id == id) {
        handler.emplace(std::move(receiver_->handler));
        receiver_.reset();
      }
      for (auto it = waiting_senders_.begin(); !handler && it != waiting_senders_.end(); ++it) {
        if (it->id == id) {
          handler.emplace(std::move(it->handler));
          waiting_senders_.erase(it);
          break;
        }
      }
    }
    if (handler) complete_wait(std::move(*handler), asio::error::operation_aborted, false);
  }

  std::mutex mutex_;
  std::deque<T> items_;
  std::size_t capacity_;
  std::size_t senders_ = 0;
  bool receiver_alive_ = true;
  std::deque<Waiting> waiting_senders_;  // in arrival order
  std::optional<Waiting> receiver_;
  std::uint64_t next_id_ = 0;
};

}  // namespace detail

template <class T>
class AsyncSender {
 public:
  AsyncSender() = default;
  explicit AsyncSender(std::shared_ptr<detail::AsyncChannelCore<T>> core) : core_(std::move(core)) {
    if (core_) core_->add_sender();
  }
  AsyncSender(const AsyncSender& other) : AsyncSender(other.core_) {}
  AsyncSender(AsyncSender&& other) noexcept : core_(std::move(other.core_)) {}
  AsyncSender& operator=(AsyncSender other) noexcept {
    std::swap(core_, other.core_);
    return *this;
  }
  ~AsyncSender() { reset(); }

  // Lets go of the channel now (as destruction would).
  void reset() {
    if (auto core = std::move(core_)) core->remove_sender();
  }

  // Waits for room and queues the item: true. False when the receiver is gone (before or while
  // waiting); the item is dropped. A cancelled wait throws operation_aborted like any other.
  // Needs a valid sender.
  asio::awaitable<bool> send(T item) const {
    if (auto done = core_->try_send(item)) co_return *done;
    auto initiation = [core = core_](auto handler, T item) {
      core->wait_to_send(std::move(handler), std::move(item));
    };
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable),
                                            void(boost::system::error_code, bool)>(
        initiation, asio::use_awaitable, std::move(item));
  }

  bool valid() const { return core_ != nullptr; }

 private:
  std::shared_ptr<detail::AsyncChannelCore<T>> core_;
};

template <class T>
class AsyncReceiver {
 public:
  explicit AsyncReceiver(std::shared_ptr<detail::AsyncChannelCore<T>> core) : core_(std::move(core)) {}
  AsyncReceiver(AsyncReceiver&&) noexcept = default;
  AsyncReceiver& operator=(AsyncReceiver&& other) noexcept {
    if (this != &other) {
      reset();
      core_ = std::move(other.core_);
    }
    return *this;
  }
  AsyncReceiver(const AsyncReceiver&) = delete;
  AsyncReceiver& operator=(const AsyncReceiver&) = delete;
  ~AsyncReceiver() { reset(); }

  // Gives the channel up now: waiting senders learn it, queued items are dropped.
  void reset() {
    if (auto core = std::move(core_)) core->remove_receiver();
  }

  // The next item in order; nothing once every sender is gone and the queue is empty.
  asio::awaitable<std::optional<T>> receive() {
    for (;;) {
      bool closed = false;
      if (auto item = core_->try_receive(closed)) co_return item;
      if (closed) co_return std::nullopt;
      auto initiation = [core = core_](auto handler) { core->wait_to_receive(std::move(handler)); };
      co_await asio::async_initiate<decltype(asio::use_awaitable),
                                    void(boost::system::error_code, bool)>(initiation,
                                                                           asio::use_awaitable);
    }
  }

  bool valid() const { return core_ != nullptr; }

 private:
  std::shared_ptr<detail::AsyncChannelCore<T>> core_;
};

template <class T>
std::pair<AsyncSender<T>, AsyncReceiver<T>> make_async_channel(std::size_t capacity) {
  auto core = std::make_shared<detail::AsyncChannelCore<T>>(capacity);
  return {AsyncSender<T>(core), AsyncReceiver<T>(core)};
}

}  // namespace gantrove
