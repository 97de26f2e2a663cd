// The GTK 3 + WebKitGTK host, shared by its pieces:
//   host_app.cpp    the application: run, the web context with the app scheme, App's operations
//   window.cpp      creating a window with its web view, and its end
//   bridge.cpp      page -> host calls with their one answer, host -> page events
//   navigation.cpp  which pages a window may show; no windows opened by pages
//   plugins.cpp     the built-in "app" and "event" facilities
//   windows.cpp     the built-in "window" and "webview" facilities
//   automation.cpp  WebDriver sessions of test-only executables
//   downloads.cpp   where downloads of app pages are saved; all others cancelled
//   main_queue.cpp  work posted to the main loop
#pragma once

#include "desktop/context.hpp"
#include "desktop/core.hpp"
#include "desktop/origin.hpp"
#include "main_queue.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace gantrove::desktop::host {

class HostApp;

struct Window {
  std::string label;
  std::string token;  // proves that a call comes from this window's injected bridge
  GtkWindow* gtk = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::map<std::string, std::set<std::uint32_t>> listeners;  // event -> handler ids
  HostApp* app = nullptr;
  // Kept above other windows: the state last set, or the one a window manager last reported.
  bool always_on_top = false;
};

// Window labels and event names: 1 to 128 characters of A-Z a-z 0-9 - / : _.
bool valid_label(std::string_view label);

// Compact JSON text; invalid UTF-8 in strings is replaced rather than thrown on.
std::string dump_json(const Json& value);

class HostApp final : public App {
 public:
  HostApp(Context context, StateRegistry states, std::vector<std::unique_ptr<Plugin>> plugins,
          InvokeHandler handler);
  ~HostApp() override;

  // -- App (host_app.cpp; create_window in window.cpp) ----------------------------------------
  void emit(std::string event, Json payload) override;
  void emit_to(std::string window_label, std::string event, Json payload) override;
  void emit_json(std::string event, std::string json_text) override;
  void post_main(std::function<void()> fn) override;
  std::expected<void, std::string> create_window(const WindowConfig& config) override;
  bool has_window(std::string_view label) const override;
  bool show_and_focus(std::string_view label, std::string_view startup_token) override;
  std::vector<std::string> window_labels() const override;
  void exit(int code) override;
  std::string data_dir() const override;
  const Context* context() const override { return &context_; }
  Plugin* plugin(std::string_view name) override;

  // Runs the event loop on the calling thread until the last window closes or exit() is asked.
  std::expected<int, std::string> run(std::function<void(App&)> setup);

  Window* find(std::string_view label);

  // navigation.cpp: a page of the application, a page frames may show besides, and a configured
  // page path made a full URL.
  void allow_frame_page(std::string_view url) override;
  bool allowed_page(const char* uri) const;
  bool allowed_frame_page(const char* uri) const;
  std::string resolve_url(const std::string& url) const;

  // bridge.cpp: a window's content manager with the bridge and the plugins' page scripts, and
  // its release; one call from a window's page; an event handed to a window's listeners.
  void attach_bridge(Window& window);
  void detach_bridge(Window& window);
  void on_call(Window& window, JSCValue* value, WebKitScriptMessageReply* reply);
  void deliver(Window& window, const std::string& event, const std::string& payload_text);

  // window.cpp: a window's native side is gone.
  void window_destroyed(const std::string& label);

 private:
  std::expected<void, std::string> init_web_context();
  void set_icon();
  void on_loop_ready(const std::function<void(App&)>& setup);
  void tear_down();
  void settle_web_storage(gint64 deadline);
  std::expected<void, std::string> exit_plugins();
  void stop(int code);
  void fail(std::string message);

  Context context_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  InvokeHandler handler_;
  std::shared_ptr<MainQueue> queue_;
  std::map<std::string, std::unique_ptr<Window>> windows_;
  WebKitWebContext* web_context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  bool stopping_ = false;
  bool web_process_started_ = false;
  int exit_code_ = 0;
  std::optional<std::string> error_;
  std::optional<Origin> dev_origin_;
  std::vector<FramePage> frame_pages_;
};

// plugins.cpp: the built-in facilities, in the order they are asked.
std::vector<std::unique_ptr<Plugin>> builtin_plugins(HostApp& app);
// windows.cpp: the "window" and "webview" facilities.
std::vector<std::unique_ptr<Plugin>> window_plugins(HostApp& app);

// navigation.cpp: keeps a web view on the pages of the application and stops it opening windows.
void guard_navigation(Window& window);

// downloads.cpp: saves downloads of app pages' blob: URLs in the download directory, never over
// an existing file, and cancels every other download.
void guard_downloads(HostApp& app, WebKitWebContext* context);

// automation.cpp: lets WebKitWebDriver start sessions on the web context; a session's first
// browsing context is the window "main".
void allow_automation(HostApp& app, WebKitWebContext* context);

}  // namespace gantrove::desktop::host
