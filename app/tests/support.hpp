// A window-less application for driving commands in tests.
#pragma once

#include "app/commands.hpp"
#include "desktop/core.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace gantrove::app::testing {

// An application without windows. Emitted events are recorded under the mutex, in order. A
// targeted emit_to loses its target label. post_main runs its function at once on the caller's
// thread. Window calls fail or report nothing.
class FakeApp : public desktop::App {
 public:
  void emit(std::string event, desktop::Json payload) override {
    std::lock_guard g(mutex);
    emitted.emplace_back(std::move(event), std::move(payload));
  }
  void emit_to(std::string, std::string event, desktop::Json payload) override {
    emit(std::move(event), std::move(payload));
  }
  void post_main(std::function<void()> fn) override { fn(); }
  std::expected<void, std::string> create_window(const desktop::WindowConfig&) override {
    return std::unexpected("this test application has no windows");
  }
  bool has_window(std::string_view) const override { return false; }
  bool show_and_focus(std::string_view, std::string_view) override { return false; }
  std::vector<std::string> window_labels() const override { return {}; }
  void exit(int) override {}
  std::string data_dir() const override { return data_directory; }

  std::mutex mutex;
  std::vector<std::pair<std::string, desktop::Json>> emitted;
  std::string data_directory = "/nonexistent";
};

struct Answer {
  // When this is false, no responder is waited on, and the other fields keep their defaults.
  bool handled = false;   // false: the dispatcher did not know the name
  bool resolved = false;
  desktop::Json value;
  std::string text;       // the value as the page receives it, keys in their order
};

// Calls one command through the dispatcher and waits (up to `wait`) for its answer.
inline Answer call(desktop::App& app, std::string name, desktop::Json args = desktop::Json::object(),
                   std::chrono::milliseconds wait = std::chrono::seconds(30)) {
  // The box is shared with the responder's callbacks, so it outlives this call if an answer
  // arrives after the wait has given up.
  struct Box {
    std::mutex m;
    std::condition_variable cv;
    std::optional<std::pair<bool, desktop::Json>> got;
    std::string text;
  };
  auto box = std::make_shared<Box>();
  desktop::Invocation inv;
  inv.command = std::move(name);
  inv.args = std::move(args);
  inv.window_label = "main";
  inv.app = &app;
  // The first callback receives a JSON value and records its dump. The second receives already
  // encoded text and parses it, keeping the original text with keys in their order.
  inv.responder = std::make_shared<desktop::Responder>(
      [box](bool ok, desktop::Json v) {
        std::lock_guard g(box->m);
        box->text = v.dump();
        box->got.emplace(ok, std::move(v));
        box->cv.notify_all();
      },
      [box](bool ok, std::string text) {
        std::lock_guard g(box->m);
        box->got.emplace(ok, desktop::Json::parse(text));
        box->text = std::move(text);
        box->cv.notify_all();
      });
  Answer answer;
  answer.handled = invoke_handler(inv);
  inv.responder.reset();
  if (!answer.handled) return answer;
  std::unique_lock g(box->m);
  // On timeout, got stays empty, so the answer reports handled but unresolved, with a null value.
  box->cv.wait_for(g, wait, [&] { return box->got.has_value(); });
  if (box->got) {
    answer.resolved = box->got->first;
    answer.value = box->got->second;
    answer.text = box->text;
  }
  return answer;
}

}  // namespace gantrove::app::testing
