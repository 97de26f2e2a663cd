// The async runtime: an io_context served by worker threads, and abortable task handles.
#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace gantrove {

namespace asio = boost::asio;

class Runtime {
 public:
  explicit Runtime(unsigned workers);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The process-wide runtime, started on first use.
  static Runtime& global();

  asio::io_context& context() { return context_; }
  asio::any_io_executor executor() { return context_.get_executor(); }

 private:
  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

// Handle of a spawned coroutine. abort() is thread-safe and idempotent; dropping the handle
// detaches the task.
class Task {
 public:
  struct State {
    explicit State(asio::any_io_executor ex) : strand(asio::make_strand(ex)) {}
    asio::strand<asio::any_io_executor> strand;
    asio::cancellation_signal signal;
    std::atomic<bool> aborted{false};
    std::atomic<bool> finished{false};
  };

  Task() = default;
  explicit Task(std::shared_ptr<State> state) : state_(std::move(state)) {}

  void abort() const;
  bool aborted() const { return state_ && state_->aborted.load(); }
  bool finished() const { return !state_ || state_->finished.load(); }
  bool valid() const { return state_ != nullptr; }

 private:
  std::shared_ptr<State> state_;
};

// Starts `body` on its own strand of the runtime. The coroutine may check `aborted` itself;
// abort() also delivers a terminal cancellation to whatever it is waiting on.
Task spawn(Runtime& runtime,
           std::function<asio::awaitable<void>(std::shared_ptr<Task::State>)> body);

}  // namespace gantrove
