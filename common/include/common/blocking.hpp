// Blocking work (a libcurl transfer, D-Bus calls, a large parse) on a thread of its own, awaited
// from the async runtime, so that the runtime's workers stay free for the LIVE session.
#pragma once

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <pthread.h>

#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

namespace gantrove {

// Runs `work` on a new thread named `name` (at most 15 bytes) and resumes the awaiting coroutine on
// its own executor with the result. A cancellation of the awaiting task calls `on_cancel` (on the
// cancelling thread) so that the work can stop early; the coroutine still resumes only once the
// work has returned. When no thread can be started the work runs on the calling thread.
template <class T>
boost::asio::awaitable<T> run_on_own_thread(const char* name, std::function<T()> work,
                                            std::function<void()> on_cancel = {}) {
  namespace asio = boost::asio;
  auto initiation = [name](auto handler, std::function<T()> work, std::function<void()> on_cancel) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    if (on_cancel && slot.is_connected()) {
      slot.assign([on_cancel](asio::cancellation_type) { on_cancel(); });
    }
    auto work_guard = asio::make_work_guard(asio::get_associated_executor(handler));
    using Handler = decltype(handler);
    using Guard = decltype(work_guard);
    struct Job {
      std::function<T()> work;
      Handler handler;
      Guard guard;
    };
    auto job = std::make_shared<Job>(Job{std::move(work), std::move(handler), std::move(work_guard)});
    auto finish = [](std::shared_ptr<Job> job, T result) {
      auto executor = job->guard.get_executor();
      asio::post(executor, [job, result = std::move(result)]() mutable {
        asio::get_associated_cancellation_slot(job->handler).clear();
        std::move(job->handler)(std::move(result));
      });
    };
    try {
      std::thread([job, finish, name] {
        pthread_setname_np(pthread_self(), name);
        finish(job, job->work());
      }).detach();
    } catch (const std::system_error&) {
      finish(job, job->work());
    }
  };
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(T)>(
      initiation, asio::use_awaitable, std::move(work), std::move(on_cancel));
}

}  // namespace gantrove
