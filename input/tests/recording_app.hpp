// A window-less App that records the events sent to windows, and a helper to call a plugin.
#pragma once

#include "desktop/core.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace gantrove::input::testing {

struct Emitted {
  std::string window;
  std::string event;
  desktop::Json payload;
};

class RecordingApp : public desktop::App {
 public:
  void emit(std::string event, desktop::Json payload) override {
    emit_to("", std::move(event), std::move(payload));
  }
  void emit_to(std::string window, std::string event, desktop::Json payload) override {
    std::lock_guard lock(mutex_);
    emitted_.push_back({std::move(window), std::move(event), std::move(payload)});
    changed_.notify_all();
  }
  void post_main(std::function<void()> fn) override { fn(); }
  std::expected<void, std::string> create_window(const desktop::WindowConfig&) override {
    return std::unexpected("this test application has no windows");
  }
  bool has_window(std::string_view) const override { return false; }
  bool show_and_focus(std::string_view, std::string_view) override { return false; }
  std::vector<std::string> window_labels() const override { return {"main"}; }
  void exit(int) override {}
  std::string data_dir() const override { return "/nonexistent"; }

  // Waits until at least `count` events were recorded (or a generous limit passed); returns them.
  std::vector<Emitted> wait_for(size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(60), [&] { return emitted_.size() >= count; });
    return emitted_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Emitted> emitted_;
};

struct Answer {
  bool handled = false;
  bool answered = false;
  bool resolved = false;
  desktop::Json value;
};

// Calls "plugin:<name>|<command>" from window "main"; the plugin answers on the calling thread.
inline Answer call_plugin(desktop::Plugin& plugin, desktop::App& app, std::string_view command,
                          desktop::Json args = desktop::Json::object()) {
  Answer answer;
  desktop::Invocation inv;
  inv.command = "plugin:" + plugin.name() + "|" + std::string(command);
  inv.args = std::move(args);
  inv.window_label = "main";
  inv.app = &app;
  inv.responder = std::make_shared<desktop::Responder>([&](bool ok, desktop::Json value) {
    answer.answered = true;
    answer.resolved = ok;
    answer.value = std::move(value);
  });
  answer.handled = plugin.handle(command, inv);
  return answer;
}

}  // namespace gantrove::input::testing
