/*
 * Runs one io context on a pool of at least one thread, kept alive by a work guard until the
 * destructor drops it, stops the context and joins every thread. spawn runs each body on its own
 * strand with a bound cancellation signal, and Task::abort flags the shared state once and posts a
 * terminal cancellation onto that strand.
 */
#include "common/runtime.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>

namespace gantrove {

Runtime::Runtime(unsigned workers) : work_(asio::make_work_guard(context_)) {
  if (workers == 0) workers = 1;
  for (unsigned i = 0; i < workers; ++i) {
    threads_.emplace_back([this] { context_.run(); });
  }
}

Runtime::~Runtime() {
  work_.reset();
  context_.stop();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
}

Runtime& Runtime::global() {
  // Never destroyed: tasks may still be running while static destructors run at exit.
  static Runtime* runtime = new Runtime(std::max(2u, std::thread::hardware_concurrency()));
  return *runtime;
}

void Task::abort() const {
  if (!state_ || state_->aborted.exchange(true)) return;
  asio::post(state_->strand, [state = state_] {
    if (!state->finished.load()) state->signal.emit(asio::cancellation_type::terminal);
  });
}

Task spawn(Runtime& runtime,
           std::function<asio::awaitable<void>(std::shared_ptr<Task::State>)> body) {
  auto state = std::make_shared<Task::State>(runtime.executor());
  auto run = [state, body = std::move(body)]() -> asio::awaitable<void> {
    struct MarkFinished {
      Task::State* s;
      ~MarkFinished() { s->finished.store(true); }
    } mark{state.get()};
    // An abort that lands before this first turn skips the body entirely; MarkFinished marks every
    // exit, so a later abort emits nothing.
    if (state->aborted.load()) co_return;
    co_await body(state);
  };
  asio::co_spawn(state->strand, std::move(run),
                 asio::bind_cancellation_slot(state->signal.slot(), [](std::exception_ptr) {}));
  return Task(state);
}

}  // namespace gantrove
