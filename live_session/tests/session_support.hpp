// A fake LIVE client (an event channel the test feeds and a task handle it can watch) and a sink
// that records what a session emits.
#pragma once

#include "live_session/manager.hpp"

#include "run.hpp"
#include "wait.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace gantrove::live_session::testing {

using namespace std::chrono_literals;
using Json = nlohmann::json;

using test::eventually;

struct Emitted {
  std::string event;
  std::string text;
  Json json() const { return Json::parse(text); }
};

class Recorder {
 public:
  EventSink sink() {
    return [this](std::string event, std::string text) {
      std::lock_guard g(mutex_);
      items_.push_back({std::move(event), std::move(text)});
      arrived_.notify_all();
    };
  }

  // Everything emitted so far, once at least `n` items have come (or test::kSoon has passed).
  std::vector<Emitted> wait_for(std::size_t n) {
    std::unique_lock g(mutex_);
    arrived_.wait_for(g, test::kSoon, [&] { return items_.size() >= n; });
    return items_;
  }
  std::vector<Emitted> items() { return wait_for(0); }

  // The payloads of one event name, parsed.
  std::vector<Json> of(std::string_view event) {
    std::vector<Json> out;
    for (const auto& item : items())
      if (item.event == event) out.push_back(item.json());
    return out;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Emitted> items_;
};

class FakeClient {
 public:
  Connector connector() {
    return [this](live::LiveClientSettings settings) { return connect(this, std::move(settings)); };
  }

  // The next connects fail with `error`.
  void fail_with(live::LiveClientError error) {
    std::lock_guard g(mutex_);
    failure_ = std::move(error);
  }
  // While held, a connect waits before it answers; an abort of the session ends the wait with a
  // failure.
  void hold(bool held) { held_ = held; }

  int connects() const { return connects_; }
  bool wait_connects(int n) {
    return eventually([&] { return connects_ >= n; });
  }
  std::vector<live::LiveClientSettings> settings() {
    std::lock_guard g(mutex_);
    return settings_;
  }

  // Queues one event on the latest connection's channel (waiting for room); false once the
  // session's receiving end is gone.
  bool send(webcast::LiveClientEvent event) {
    auto sender = latest_sender();
    if (!sender.valid()) return false;
    return test::run(live::send_client_event(sender, std::move(event))).has_value();
  }
  // Lets go of the test's sending end: the session reads what is queued, then the channel closes.
  void close() {
    std::lock_guard g(mutex_);
    sender_.reset();
  }
  // The latest connection's client task.
  Task task() {
    std::lock_guard g(mutex_);
    return task_;
  }

 private:
  static boost::asio::awaitable<ConnectResult> connect(FakeClient* self, live::LiveClientSettings settings) {
    namespace asio = boost::asio;
    auto executor = co_await asio::this_coro::executor;
    self->record(std::move(settings));
    // Like the client's room look-up, an abort ends the wait with an error rather than an exception.
    bool aborted = false;
    while (self->held_ && !aborted) {
      asio::steady_timer pause(executor, 2ms);
      boost::system::error_code ec;
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      aborted = ec == asio::error::operation_aborted;
    }
    if (auto failure = self->failure()) co_return std::unexpected(std::move(*failure));
    if (aborted) co_return std::unexpected(live::error::Http{{"aborted"}});
    auto [sender, receiver] = live::make_event_channel();
    // The client task only waits to be aborted.
    Task task = spawn(Runtime::global(), [](std::shared_ptr<Task::State>) -> asio::awaitable<void> {
      auto executor = co_await asio::this_coro::executor;
      asio::steady_timer forever(executor, std::chrono::hours(1));
      co_await forever.async_wait(asio::use_awaitable);
    });
    self->opened(std::move(sender), task);
    co_return live::LiveConnection{std::move(receiver), std::move(task)};
  }

  void record(live::LiveClientSettings settings) {
    std::lock_guard g(mutex_);
    settings_.push_back(std::move(settings));
  }
  std::optional<live::LiveClientError> failure() {
    std::lock_guard g(mutex_);
    return failure_;
  }
  void opened(live::EventSender sender, Task task) {
    std::lock_guard g(mutex_);
    sender_ = std::move(sender);
    task_ = std::move(task);
    ++connects_;
  }
  live::EventSender latest_sender() {
    std::lock_guard g(mutex_);
    return sender_ ? *sender_ : live::EventSender();
  }

  std::mutex mutex_;
  std::atomic<bool> held_{false};
  std::atomic<int> connects_{0};
  std::optional<live::LiveClientError> failure_;
  std::vector<live::LiveClientSettings> settings_;
  std::optional<live::EventSender> sender_;
  Task task_;
};

}  // namespace gantrove::live_session::testing
