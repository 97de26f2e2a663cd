// Calling a plugin as the host does, without a window: a window-less App with a chosen context
// that records the events sent to windows, and a call that waits for its one answer.
#pragma once

#include "desktop/builder.hpp"
#include "desktop/context.hpp"

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace gantrove::desktop::plugins::testing {

// window is empty for events sent to every window through emit.
struct Emitted {
  std::string window;
  std::string event;
  Json payload;
};

class PluginApp : public App {
 public:
  explicit PluginApp(Context context) : context_(std::move(context)) {}
  void emit(std::string event, Json payload) override { emit_to("", std::move(event), std::move(payload)); }
  void emit_to(std::string window, std::string event, Json payload) override {
    // Plugins may emit from other threads, so recording and the copy in emitted() both take the
    // mutex.
    std::lock_guard g(mutex_);
    emitted_.push_back({std::move(window), std::move(event), std::move(payload)});
  }
  // Runs the work immediately on the caller's thread.
  void post_main(std::function<void()> fn) override { fn(); }
  std::expected<void, std::string> create_window(const WindowConfig&) override {
    return std::unexpected("no windows here");
  }
  bool has_window(std::string_view) const override { return false; }
  bool show_and_focus(std::string_view, std::string_view) override { return false; }
  std::vector<std::string> window_labels() const override { return {}; }
  void exit(int) override {}
  std::string data_dir() const override { return "/nonexistent"; }
  const Context* context() const override { return &context_; }

  std::vector<Emitted> emitted() {
    std::lock_guard g(mutex_);
    return emitted_;
  }

 private:
  Context context_;
  std::mutex mutex_;
  std::vector<Emitted> emitted_;
};

struct Answer {
  bool ok = false;
  Json value;
};

// Dispatches "plugin:<plugin>|<command>" from `window` through the grants, as the bridge does.
inline std::future<Answer> call_async(PluginApp& app, std::vector<std::unique_ptr<Plugin>>& plugins,
                                      const std::string& window, const std::string& command, Json args) {
  // Shared so that the responder keeps the promise alive after call_async returns.
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  Invocation inv;
  // The plugin name is taken from the first plugin, so the plugin under test must come first in
  // the list.
  inv.command = "plugin:" + plugins.front()->name() + "|" + command;
  inv.args = std::move(args);
  inv.window_label = window;
  inv.app = &app;
  // A second call of the responder would make set_value throw std::future_error.
  inv.responder = std::make_shared<Responder>([promise](bool ok, Json value) {
    promise->set_value(Answer{ok, std::move(value)});
  });
  InvokeHandler none;
  // dispatch checks the context's grants for the calling window before any plugin sees the call.
  Builder::dispatch(inv, none, plugins, app.context()->permissions);
  return future;
}

inline Answer wait(std::future<Answer>& future, std::chrono::seconds limit = std::chrono::seconds(60)) {
  // After the limit the answer is a failure with the text "no answer in time", so a test never
  // blocks indefinitely.
  if (future.wait_for(limit) != std::future_status::ready) return Answer{false, "no answer in time"};
  return future.get();
}

inline Answer call(PluginApp& app, std::vector<std::unique_ptr<Plugin>>& plugins, const std::string& window,
                   const std::string& command, Json args) {
  auto future = call_async(app, plugins, window, command, std::move(args));
  return wait(future);
}

}  // namespace gantrove::desktop::plugins::testing
