// A value behind a mutex that remembers when a holder left its scope by an exception.
// The data stays in place; each user decides what a poisoned lock means for it.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace gantrove {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  class Lock {
   public:
    explicit Lock(Guarded& owner)
        : owner_(&owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
    Lock(Lock&& other) noexcept = default;
    Lock& operator=(Lock&&) = delete;
    ~Lock() {
      if (owner_ && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) {
        owner_->poisoned_.store(true, std::memory_order_relaxed);
      }
    }

    // True when an earlier holder failed part-way; the data is still reachable.
    bool poisoned() const { return owner_->poisoned_.load(std::memory_order_relaxed); }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

   private:
    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  Lock lock() { return Lock(*this); }
  bool poisoned() const { return poisoned_.load(std::memory_order_relaxed); }

  // Marks the lock as if a holder had failed while holding it (used by tests).
  void poison() { poisoned_.store(true, std::memory_order_relaxed); }

 private:
  std::mutex mutex_;
  T value_{};
  std::atomic<bool> poisoned_{false};
};

}  // namespace gantrove
