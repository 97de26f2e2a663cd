// The desktop layer's core: managed state, invocations with their one-time answers, events,
// plugins and the application builder. The GTK/WebKit host implements App and Builder::run.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace gantrove::desktop {

using Json = nlohmann::json;

// The one origin of the application's own pages (custom URI scheme served from the asset table).
inline constexpr std::string_view kAppScheme = "gantrove-app";
inline constexpr std::string_view kAppOrigin = "gantrove-app://localhost";

// Managed state keyed by type. Values are registered before the application runs and never
// replaced; lookups are then read-only and safe from any thread.
class StateRegistry {
 public:
  // False when a value of this type is already managed (the first one stays).
  template <class T>
  bool manage(T value) {
    auto [it, inserted] = items_.try_emplace(std::type_index(typeid(T)), nullptr);
    if (!inserted) return false;
    it->second = std::make_shared<T>(std::move(value));
    return true;
  }

  // Constructs the value in place (for types that cannot move, such as those holding locks).
  template <class T, class... Args>
  bool emplace(Args&&... args) {
    auto [it, inserted] = items_.try_emplace(std::type_index(typeid(T)), nullptr);
    if (!inserted) return false;
    it->second = std::make_shared<T>(std::forward<Args>(args)...);
    return true;
  }

  template <class T>
  T* get() const {
    auto it = items_.find(std::type_index(typeid(T)));
    return it == items_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> items_;
};

// Answers one invocation exactly once, from any thread. Later answers are ignored; an
// invocation dropped without an answer is rejected with the framework's own sentence.
class Responder {
 public:
  using Sink = std::function<void(bool resolved, Json value)>;
  // Takes answers given as JSON text, whose keys keep the order they are written in (`Json`
  // sorts them). Without it such an answer reaches `sink` parsed.
  using TextSink = std::function<void(bool resolved, std::string json_text)>;
  explicit Responder(Sink sink, TextSink text_sink = {}) : sink_(std::move(sink)), text_sink_(std::move(text_sink)) {}
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder() {
    if (!answered_.exchange(true) && sink_) sink_(false, Json("the command ended without an answer"));
  }

  bool resolve(Json value) { return answer(true, std::move(value)); }
  bool reject(Json value) { return answer(false, std::move(value)); }
  // Resolves with a value written as compact JSON text by the caller, for answers whose keys
  // come in a fixed order.
  bool resolve_json_text(std::string json_text) {
    if (answered_.exchange(true)) return false;
    if (text_sink_) {
      text_sink_(true, std::move(json_text));
    } else if (sink_) {
      Json value = Json::parse(json_text, nullptr, false);
      if (value.is_discarded()) sink_(false, Json("the command's answer is not valid JSON"));
      else sink_(true, std::move(value));
    }
    return true;
  }
  bool answered() const { return answered_.load(); }

 private:
  bool answer(bool resolved, Json value) {
    if (answered_.exchange(true)) return false;
    if (sink_) sink_(resolved, std::move(value));
    return true;
  }
  Sink sink_;
  TextSink text_sink_;
  std::atomic<bool> answered_{false};
};

class App;
struct Context;

// One call of a command by a page.
struct Invocation {
  std::string command;           // for plugin commands: "plugin:<name>|<command>"
  Json args = Json::object();    // the call's JSON arguments, keyed by name
  std::string window_label;      // the calling window
  App* app = nullptr;            // the running application (null in unit tests that need none)
  std::shared_ptr<Responder> responder;
};

// The framework's refusals, used before any command body runs.
std::string refusal_unknown_command(std::string_view command);
std::string refusal_missing_argument(std::string_view command, std::string_view key);
std::string refusal_argument_type(std::string_view command, std::string_view key,
                                  std::string_view expected);
std::string refusal_missing_state(std::string_view command, std::string_view parameter);

// Typed argument taking. The error is the framework's refusal text.
template <class T>
std::expected<T, std::string> take_argument(const Invocation& inv, std::string_view key);

// Returns true when the handler took the invocation (answered or will answer); false means the
// name is not its, and the framework refuses the call as an unknown command.
using InvokeHandler = std::function<bool(Invocation&)>;

// A plugin: named commands "plugin:<name>|<command>", optional page script, and a hook when the
// application is ready.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  // Handles "plugin:<name>|<command>" after the permission check. Return false for unknown.
  virtual bool handle(std::string_view command, Invocation& inv) { return false; }
  // Script injected into every app page (top frame), or empty.
  virtual std::string page_script() const { return {}; }
  // Called on the main thread once the event loop is ready, before windows are created.
  virtual void on_ready(App& app) {}
  // Called before the application is built; a plugin may end the process here (single instance).
  virtual void on_build(App& app) {}
  // Called on the main thread after the event loop has ended and the windows are gone, in
  // registration order; a plugin may replace the process here (restart). An error ends the run
  // with that error.
  virtual std::expected<void, std::string> on_exit(App& app) { return {}; }
};

struct WindowConfig {
  std::string label;
  std::string url;  // app page path such as "index.html", or an absolute app-origin URL
  std::string title;
  int width = 800, height = 600;
  int min_width = 0, min_height = 0;
  bool center = false;
  bool resizable = true;
  bool visible = true;
  bool decorations = true;
  bool focus = true;
  bool always_on_top = false;
  bool zoom_hotkeys = false;
  bool create = true;  // created when the event loop is ready; false: only on request later
  // "#rrggbb": the window's colour, shown from its creation, with the web view transparent over
  // it; empty leaves the toolkit's defaults (a light window, a white web view).
  std::string background_color;
};

// The running application, reached from commands, plugins and the setup hook.
class App {
 public:
  virtual ~App() = default;

  StateRegistry& states() { return states_; }
  template <class T>
  T* state() const { return states_.get<T>(); }

  // Events go through one process-wide FIFO drained on the main thread, so every window sees
  // them in emission order. Safe from any thread.
  virtual void emit(std::string event, Json payload) = 0;
  virtual void emit_to(std::string window_label, std::string event, Json payload) = 0;
  // Emits a payload that is already compact JSON text, handed to the pages as it is (for payloads
  // whose key order is fixed). The text must be valid JSON.
  virtual void emit_json(std::string event, std::string json_text) {
    emit(std::move(event), Json::parse(json_text, nullptr, false));
  }

  // Runs `fn` on the main thread (queued behind earlier posts).
  virtual void post_main(std::function<void()> fn) = 0;

  // Window operations (main thread). create_window answers why a window could not be made.
  virtual std::expected<void, std::string> create_window(const WindowConfig& config) = 0;
  virtual bool has_window(std::string_view label) const = 0;
  // Shows, unminimises and focuses a window. `startup_token` is the start-up notification id of
  // the launch that asked for it (empty when none), which lets the window take the focus.
  virtual bool show_and_focus(std::string_view label, std::string_view startup_token) = 0;
  virtual std::vector<std::string> window_labels() const = 0;

  // Ends the event loop; run() then returns `code`.
  virtual void exit(int code) = 0;

  // The application data directory (XDG data home / identifier), created on demand.
  virtual std::string data_dir() const = 0;

  // The context the application runs with (identity, plugin settings, grants); null in an
  // application without one (window-less test applications).
  virtual const Context* context() const { return nullptr; }
  // A registered plugin by name, or null. Main thread.
  virtual Plugin* plugin(std::string_view name) { return nullptr; }
  // Lets frames inside the application's pages show `url`'s origin and path (any query), such
  // as a page of the local overlay server; main frames still show only app pages. Main thread.
  virtual void allow_frame_page(std::string_view url) {}

 protected:
  StateRegistry states_;
};

}  // namespace gantrove::desktop
