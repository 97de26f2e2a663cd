// The GTK 3 + WebKitGTK host: one main loop, windows with their web views, the app scheme, the
// page bridge with its origin checks, the event FIFO and the built-in app/event/window commands.
#include "desktop/builder.hpp"
#include "desktop/host.hpp"

#include "bridge_script.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <sys/random.h>

#include <cstdio>
#include <deque>
#include <map>
#include <set>
#include <thread>

namespace gantrove::desktop {
namespace {

std::thread::id g_main_thread;

bool on_main_thread() { return std::this_thread::get_id() == g_main_thread; }

// ---------------------------------------------------------------------------------------------
// Work posted to the main loop, in posting order. Closed when run() ends, so a late post from a
// worker never reaches an application that is gone.
struct MainQueue {
  std::mutex mutex;
  std::deque<std::function<void()>> items;
  bool scheduled = false;
  bool closed = false;
};

gboolean drain_main_queue(gpointer data) {
  auto& queue = **static_cast<std::shared_ptr<MainQueue>*>(data);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(queue.mutex);
    batch.swap(queue.items);
  }
  for (auto& fn : batch) {
    try {
      fn();
    } catch (...) {
      // A posted task that throws must not unwind through the C main loop.
    }
  }
  batch.clear();
  std::lock_guard lock(queue.mutex);
  if (queue.items.empty() || queue.closed) {
    queue.scheduled = false;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

void post_to(const std::shared_ptr<MainQueue>& queue, std::function<void()> fn) {
  std::unique_lock lock(queue->mutex);
  if (queue->closed) {
    lock.unlock();
    return;  // fn is dropped here
  }
  queue->items.push_back(std::move(fn));
  if (!queue->scheduled) {
    queue->scheduled = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, drain_main_queue, new std::shared_ptr<MainQueue>(queue),
                    [](gpointer p) { delete static_cast<std::shared_ptr<MainQueue>*>(p); });
  }
}

// ---------------------------------------------------------------------------------------------
// Origins (scheme, host, port) of page URIs.
struct Origin {
  std::string scheme, host;
  int port = -1;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> origin_of(const char* uri) {
  if (!uri || !*uri) return std::nullopt;
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return std::nullopt;
  Origin o;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  if (scheme) o.scheme = scheme;
  for (auto& c : o.scheme) c = g_ascii_tolower(c);
  if (host) o.host = host;
  for (auto& c : o.host) c = g_ascii_tolower(c);
  o.port = g_uri_get_port(parsed);
  if (o.port == -1 && o.scheme == "http") o.port = 80;
  if (o.port == -1 && o.scheme == "https") o.port = 443;
  g_uri_unref(parsed);
  if (o.scheme.empty() || o.host.empty()) return std::nullopt;
  return o;
}

bool valid_label(std::string_view label) {
  if (label.empty() || label.size() > 128) return false;
  for (char c : label)
    if (!g_ascii_isalnum(c) && c != '-' && c != '/' && c != ':' && c != '_') return false;
  return true;
}

bool valid_event_name(std::string_view name) { return valid_label(name); }

std::string random_token() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

std::string dump_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// ---------------------------------------------------------------------------------------------
class HostApp;

struct Window {
  std::string label;
  std::string token;  // proves that a call comes from this window's injected bridge
  GtkWindow* gtk = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::map<std::string, std::set<std::uint32_t>> listeners;  // event -> handler ids
  HostApp* app = nullptr;
};

// One pending page call: answered once, on the main thread, as JSON text {"ok":..,"value":..}.
struct PendingReply {
  WebKitScriptMessageReply* reply = nullptr;
  ~PendingReply() {
    // WebKit objects are released on the main thread only; a reply stranded elsewhere at
    // shutdown is left to the process end.
    if (reply && on_main_thread()) webkit_script_message_reply_unref(reply);
  }
  void answer(bool ok, const Json& value) {
    if (!reply) return;
    Json body = {{"ok", ok}, {"value", value}};
    std::string text = dump_json(body);
    // One script context serves every reply; it lives as long as the process.
    static JSCContext* context = jsc_context_new();
    JSCValue* js = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, js);
    g_object_unref(js);
    webkit_script_message_reply_unref(reply);
    reply = nullptr;
  }
};

class HostApp final : public App {
 public:
  HostApp(Context context, StateRegistry states, std::vector<std::unique_ptr<Plugin>> plugins,
          InvokeHandler handler)
      : context_(std::move(context)),
        plugins_(std::move(plugins)),
        handler_(std::move(handler)),
        queue_(std::make_shared<MainQueue>()) {
    states_ = std::move(states);
  }

  ~HostApp() override { close_queue(); }

  // -- App -------------------------------------------------------------------------------------
  void emit(std::string event, Json payload) override {
    auto text = dump_json(payload);
    post_main([this, event = std::move(event), text = std::move(text)] {
      for (auto& [label, window] : windows_) deliver(*window, event, text);
    });
  }

  void emit_to(std::string window_label, std::string event, Json payload) override {
    auto text = dump_json(payload);
    post_main([this, label = std::move(window_label), event = std::move(event),
               text = std::move(text)] {
      if (auto* window = find(label)) deliver(*window, event, text);
    });
  }

  void post_main(std::function<void()> fn) override { post_to(queue_, std::move(fn)); }

  bool create_window(const WindowConfig& config, std::string* error) override;

  bool has_window(std::string_view label) const override {
    return windows_.find(std::string(label)) != windows_.end();
  }

  bool show_and_focus(std::string_view label) override {
    auto* window = find(label);
    if (!window) return false;
    gtk_widget_show(GTK_WIDGET(window->gtk));
    gtk_window_deiconify(window->gtk);
    gtk_window_present(window->gtk);
    return true;
  }

  std::vector<std::string> window_labels() const override {
    std::vector<std::string> labels;
    for (const auto& [label, window] : windows_) labels.push_back(label);
    return labels;
  }

  void exit(int code) override {
    post_main([this, code] { stop(code); });
  }

  std::string data_dir() const override {
    std::string dir = std::string(g_get_user_data_dir()) + "/" + context_.identifier;
    g_mkdir_with_parents(dir.c_str(), 0700);
    return dir;
  }

  // -- Host ------------------------------------------------------------------------------------
  std::expected<int, std::string> run(std::function<void(App&)> setup);

  Window* find(std::string_view label) {
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second.get();
  }

  const Context& context() const { return context_; }

 private:
  friend struct Callbacks;
  friend class EventPlugin;

  bool init_web_context(std::string* error);
  void deliver(Window& window, const std::string& event, const std::string& payload_text);
  void on_call(Window& window, JSCValue* value, WebKitScriptMessageReply* reply);
  bool allowed_page(const char* uri) const;
  std::string resolve_url(const std::string& url) const;
  void window_destroyed(const std::string& label);
  void stop(int code) {
    if (!loop_ || stopping_) return;
    exit_code_ = code;
    stopping_ = true;
    g_main_loop_quit(loop_);
  }
  void fail(std::string message) {
    if (!error_) error_ = std::move(message);
    stop(1);
  }
  void close_queue() {
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(queue_->mutex);
    queue_->closed = true;
    dropped.swap(queue_->items);
  }

  Context context_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  InvokeHandler handler_;
  std::shared_ptr<MainQueue> queue_;
  std::map<std::string, std::unique_ptr<Window>> windows_;
  WebKitWebContext* web_context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  bool stopping_ = false;
  int exit_code_ = 0;
  std::optional<std::string> error_;
  std::optional<Origin> dev_origin_;
};

// ---------------------------------------------------------------------------------------------
// Built-in facilities, checked against the grants like every plugin command.
class AppInfoPlugin final : public Plugin {
 public:
  explicit AppInfoPlugin(HostApp& app) : app_(app) {}
  std::string name() const override { return "app"; }
  bool handle(std::string_view command, Invocation& inv) override {
    const auto& c = app_.context();
    if (command == "version") return inv.responder->resolve(c.version), true;
    if (command == "name") return inv.responder->resolve(c.product_name), true;
    if (command == "identifier") return inv.responder->resolve(c.identifier), true;
    return false;
  }

 private:
  HostApp& app_;
};

class EventPlugin final : public Plugin {
 public:
  explicit EventPlugin(HostApp& app) : app_(app) {}
  std::string name() const override { return "event"; }
  bool handle(std::string_view command, Invocation& inv) override {
    if (command == "listen" || command == "unlisten") {
      auto event = take_event(inv);
      if (!event) return true;
      auto id = take_argument<std::uint32_t>(inv, command == "listen" ? "handler" : "eventId");
      if (!id) return inv.responder->reject(id.error()), true;
      Window* window = app_.find(inv.window_label);
      if (window) {
        if (command == "listen") {
          window->listeners[*event].insert(*id);
        } else if (auto it = window->listeners.find(*event); it != window->listeners.end()) {
          it->second.erase(*id);
          if (it->second.empty()) window->listeners.erase(it);
        }
      }
      inv.responder->resolve(command == "listen" ? Json(*id) : Json(nullptr));
      return true;
    }
    if (command == "emit" || command == "emit_to") {
      std::string target;
      if (command == "emit_to") {
        auto t = take_argument<std::string>(inv, "target");
        if (!t) return inv.responder->reject(t.error()), true;
        target = std::move(*t);
      }
      auto event = take_event(inv);
      if (!event) return true;
      Json payload = nullptr;
      if (inv.args.is_object() && inv.args.contains("payload")) payload = inv.args["payload"];
      if (command == "emit")
        app_.emit(std::move(*event), std::move(payload));
      else
        app_.emit_to(std::move(target), std::move(*event), std::move(payload));
      inv.responder->resolve(nullptr);
      return true;
    }
    return false;
  }

 private:
  std::optional<std::string> take_event(Invocation& inv) {
    auto event = take_argument<std::string>(inv, "event");
    if (!event) {
      inv.responder->reject(event.error());
      return std::nullopt;
    }
    if (!valid_event_name(*event)) {
      inv.responder->reject(refusal_argument_type(
          inv.command, "event",
          "an event name of 1 to 128 alphanumeric characters, `-`, `/`, `:` and `_`"));
      return std::nullopt;
    }
    return std::move(*event);
  }
  HostApp& app_;
};

class WindowPlugin final : public Plugin {
 public:
  explicit WindowPlugin(HostApp& app) : app_(app) {}
  std::string name() const override { return "window"; }
  bool handle(std::string_view command, Invocation& inv) override {
    if (command != "set_focus" && command != "title") return false;
    std::string label = inv.window_label;
    if (inv.args.is_object() && inv.args.contains("label") && !inv.args["label"].is_null()) {
      auto l = take_argument<std::string>(inv, "label");
      if (!l) return inv.responder->reject(l.error()), true;
      label = *l;
    }
    Window* window = app_.find(label);
    if (!window) return inv.responder->reject("window not found"), true;
    if (command == "set_focus") {
      app_.show_and_focus(label);
      inv.responder->resolve(nullptr);
    } else {
      const char* title = gtk_window_get_title(window->gtk);
      inv.responder->resolve(title ? title : "");
    }
    return true;
  }

 private:
  HostApp& app_;
};

// ---------------------------------------------------------------------------------------------
// GLib/GTK/WebKit signal handlers.
struct Callbacks {
  static void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    auto* app = static_cast<HostApp*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::optional<Asset> asset;
    if (app->context_.assets) {
      try {
        asset = app->context_.assets(path ? path : "/");
      } catch (...) {
        asset.reset();
      }
    }
    int status = 200;
    const char* reason = "OK";
    std::string media_type;
    GBytes* bytes;
    if (asset) {
      media_type = asset->media_type.empty() ? "application/octet-stream" : asset->media_type;
      auto* copy = new std::string(std::move(asset->bytes));
      bytes = g_bytes_new_with_free_func(copy->data(), copy->size(),
                                         [](gpointer p) { delete static_cast<std::string*>(p); },
                                         copy);
    } else {
      status = 404;
      reason = "Not Found";
      media_type = "text/plain";
      static constexpr char kNotFound[] = "not found";
      bytes = g_bytes_new_static(kNotFound, sizeof kNotFound - 1);
    }
    gsize size = g_bytes_get_size(bytes);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_status(response, status, reason);
    webkit_uri_scheme_response_set_content_type(response, media_type.c_str());
    // Scripts read the type from the headers too (e.g. WebAssembly.instantiateStreaming).
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", media_type.c_str());
    soup_message_headers_set_content_length(headers, static_cast<goffset>(size));
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  static gboolean call_received(WebKitUserContentManager*, JSCValue* value,
                                WebKitScriptMessageReply* reply, gpointer data) {
    auto* window = static_cast<Window*>(data);
    window->app->on_call(*window, value, reply);
    return TRUE;
  }

  static gboolean decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                WebKitPolicyDecisionType type, gpointer data) {
    auto* window = static_cast<Window*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      // Only here does WebKit say whether the main frame loads: its document must come from an
      // app page (this also stops a blob: document, or a redirect away from the dev server).
      auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision))
        return FALSE;
      const char* uri = webkit_uri_response_get_uri(
          webkit_response_policy_decision_get_response(response_decision));
      if (window->app->allowed_page(uri)) return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    // The decision does not say which frame navigates, so every frame may load app pages and
    // documents that never touch the network; a main-frame document of the latter is refused
    // at its response (above).
    if (window->app->allowed_page(uri) || local_document(uri)) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }

  // about:blank loads without a response, so it is refused outright: a frame that goes there
  // keeps its document (a new frame already shows about:blank).
  static bool local_document(const char* uri) {
    std::string_view u = uri ? uri : "";
    return u == "about:srcdoc" || u.starts_with("data:") || u.starts_with("blob:");
  }

  static GtkWidget* create_web_view(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;  // pages do not open windows of their own
  }

  static void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* window = static_cast<Window*>(data);
    // A new document starts without listeners; its script registers its own.
    if (event == WEBKIT_LOAD_COMMITTED) window->listeners.clear();
  }

  static void zoom_changed(WebKitWebView* view, GParamSpec*, gpointer) {
    if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
  }

  static void window_destroyed(GtkWidget*, gpointer data) {
    auto* window = static_cast<Window*>(data);
    window->app->window_destroyed(window->label);
  }
};

// ---------------------------------------------------------------------------------------------
bool HostApp::allowed_page(const char* uri) const {
  auto origin = origin_of(uri);
  if (!origin) return false;
  if (origin->scheme == kAppScheme && origin->host == "localhost" && origin->port == -1) return true;
  return dev_origin_ && *origin == *dev_origin_;
}

std::string HostApp::resolve_url(const std::string& url) const {
  if (url.find("://") != std::string::npos) return url;
  std::string_view path = url;
  while (path.starts_with('/')) path.remove_prefix(1);
  if (!context_.dev_url.empty()) {
    std::string base = context_.dev_url;
    if (!base.ends_with('/')) base += '/';
    return base + std::string(path);
  }
  return std::string(kAppOrigin) + "/" + std::string(path);
}

bool HostApp::init_web_context(std::string* error) {
  std::string data = data_dir() + "/webview";
  std::string cache = std::string(g_get_user_cache_dir()) + "/" + context_.identifier + "/webview";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  if (!web_context_) {
    *error = "could not create the web context";
    return false;
  }
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  std::string scheme(kAppScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_web_context_register_uri_scheme(web_context_, scheme.c_str(), Callbacks::serve_asset, this,
                                         nullptr);
  return true;
}

bool HostApp::create_window(const WindowConfig& config, std::string* error) {
  auto set_error = [&](std::string text) {
    if (error) *error = std::move(text);
    return false;
  };
  if (!valid_label(config.label))
    return set_error("window labels must be 1 to 128 alphanumeric characters, `-`, `/`, `:` or `_`");
  if (has_window(config.label))
    return set_error("a window with label `" + config.label + "` already exists");
  if (!web_context_) return set_error("the application is not running");
  std::string url = resolve_url(config.url);
  if (!allowed_page(url.c_str()))
    return set_error("window `" + config.label + "` must load a page of the application: " + url);

  auto window = std::make_unique<Window>();
  window->label = config.label;
  window->token = random_token();
  window->app = this;

  // Each window has its own content manager, so every call knows its window.
  window->content = webkit_user_content_manager_new();
  std::vector<std::string> allow = {std::string(kAppOrigin) + "/*"};
  if (dev_origin_) {
    std::string base = context_.dev_url;
    auto slash = base.find('/', base.find("://") + 3);
    if (slash != std::string::npos) base.resize(slash);
    allow.push_back(base + "/*");
  }
  std::vector<const char*> allow_list;
  for (auto& a : allow) allow_list.push_back(a.c_str());
  allow_list.push_back(nullptr);
  auto add_script = [&](const std::string& source) {
    WebKitUserScript* script = webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list.data(), nullptr);
    webkit_user_content_manager_add_script(window->content, script);
    webkit_user_script_unref(script);
  };
  add_script(host::bridge_script(window->token, window->label));
  for (auto& plugin : plugins_) {
    std::string source = plugin->page_script();
    if (!source.empty()) add_script(source);
  }
  std::string handler(kBridgeHandler);
  webkit_user_content_manager_register_script_message_handler_with_reply(window->content,
                                                                         handler.c_str(), nullptr);
  std::string signal = "script-message-with-reply-received::" + handler;
  g_signal_connect(window->content, signal.c_str(), G_CALLBACK(Callbacks::call_received),
                   window.get());

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, context_.devtools);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  window->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                              "user-content-manager", window->content,
                                              "settings", settings, "website-policies", policies,
                                              nullptr));
  g_object_unref(settings);
  g_object_unref(policies);
  g_signal_connect(window->view, "decide-policy", G_CALLBACK(Callbacks::decide_policy),
                   window.get());
  g_signal_connect(window->view, "create", G_CALLBACK(Callbacks::create_web_view), window.get());
  g_signal_connect(window->view, "load-changed", G_CALLBACK(Callbacks::load_changed),
                   window.get());
  if (!config.zoom_hotkeys)
    g_signal_connect(window->view, "notify::zoom-level", G_CALLBACK(Callbacks::zoom_changed),
                     nullptr);

  window->gtk = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window->gtk, config.title.c_str());
  gtk_window_set_default_size(window->gtk, config.width, config.height);
  if (config.min_width > 0 || config.min_height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = config.min_width;
    geometry.min_height = config.min_height;
    gtk_window_set_geometry_hints(window->gtk, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_position(window->gtk, config.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  gtk_window_set_resizable(window->gtk, config.resizable);
  gtk_window_set_decorated(window->gtk, config.decorations);
  gtk_window_set_keep_above(window->gtk, config.always_on_top);
  gtk_window_set_focus_on_map(window->gtk, config.focus);
  gtk_container_add(GTK_CONTAINER(window->gtk), GTK_WIDGET(window->view));
  g_signal_connect(window->gtk, "destroy", G_CALLBACK(Callbacks::window_destroyed), window.get());

  Window* raw = window.get();
  windows_.emplace(config.label, std::move(window));
  webkit_web_view_load_uri(raw->view, url.c_str());
  if (config.visible) {
    gtk_widget_show_all(GTK_WIDGET(raw->gtk));
    if (config.focus) gtk_window_present(raw->gtk);
  } else {
    gtk_widget_show(GTK_WIDGET(raw->view));
  }
  return true;
}

void HostApp::window_destroyed(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  Window* window = it->second.get();
  std::string handler(kBridgeHandler);
  g_signal_handlers_disconnect_by_data(window->content, window);
  g_signal_handlers_disconnect_by_data(window->view, window);
  webkit_user_content_manager_unregister_script_message_handler(window->content, handler.c_str());
  g_object_unref(window->content);
  windows_.erase(it);
  if (windows_.empty()) stop(exit_code_);
}

void HostApp::deliver(Window& window, const std::string& event, const std::string& payload_text) {
  auto it = window.listeners.find(event);
  if (it == window.listeners.end() || it->second.empty()) return;
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "event", g_variant_new_string(event.c_str()));
  g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(payload_text.c_str()));
  static const std::string body = "const sink = window." + std::string(host::kEventSink) +
                                  "; if (typeof sink === 'function') sink(event, payload);";
  webkit_web_view_call_async_javascript_function(window.view, body.c_str(), -1,
                                                 g_variant_builder_end(&args), nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
}

void HostApp::on_call(Window& window, JSCValue* value, WebKitScriptMessageReply* reply) {
  auto pending = std::make_shared<PendingReply>();
  pending->reply = webkit_script_message_reply_ref(reply);

  // Accept only text from this window's bridge (the token), while the window shows an app page.
  Json message;
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    message = Json::parse(text ? text : "", nullptr, false);
    g_free(text);
  }
  const char* page = webkit_web_view_get_uri(window.view);
  bool genuine = message.is_object() && message.contains("t") && message["t"].is_string() &&
                 message["t"].get<std::string>() == window.token && message.contains("c") &&
                 message["c"].is_string();
  if (!genuine || !allowed_page(page)) {
    pending->answer(false, Json("the call was refused"));
    return;
  }

  Invocation inv;
  inv.command = message["c"].get<std::string>();
  if (message.contains("a") && message["a"].is_object()) inv.args = std::move(message["a"]);
  inv.window_label = window.label;
  inv.app = this;
  std::weak_ptr<MainQueue> queue = queue_;
  inv.responder = std::make_shared<Responder>([pending, queue](bool ok, Json result) {
    if (on_main_thread()) {
      pending->answer(ok, result);
      return;
    }
    if (auto q = queue.lock())
      post_to(q, [pending, ok, result = std::move(result)] { pending->answer(ok, result); });
  });
  try {
    Builder::dispatch(inv, handler_, plugins_, context_.permissions);
  } catch (const std::exception& e) {
    inv.responder->reject(std::string(e.what()));
  } catch (...) {
    inv.responder->reject("the command failed");
  }
}

std::expected<int, std::string> HostApp::run(std::function<void(App&)> setup) {
  g_main_thread = std::this_thread::get_id();
  if (context_.identifier.empty() || context_.identifier.find('/') != std::string::npos ||
      context_.identifier == "." || context_.identifier == "..")
    return std::unexpected("the application identifier must be a plain directory name");
  if (!context_.dev_url.empty()) {
    dev_origin_ = origin_of(context_.dev_url.c_str());
    if (!dev_origin_) return std::unexpected("the development URL is not a valid URL");
  }

  try {
    for (auto& plugin : plugins_) plugin->on_build(*this);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("a plugin failed while the application was built: ") +
                           e.what());
  } catch (...) {
    return std::unexpected("a plugin failed while the application was built");
  }

  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("could not open a display");

  // The built-in facilities go first, so a plugin cannot shadow them.
  plugins_.insert(plugins_.begin(), std::make_unique<WindowPlugin>(*this));
  plugins_.insert(plugins_.begin(), std::make_unique<EventPlugin>(*this));
  plugins_.insert(plugins_.begin(), std::make_unique<AppInfoPlugin>(*this));

  gtk_window_set_default_icon_list(nullptr);
  if (context_.default_icon) {
    const Icon& icon = *context_.default_icon;
    if (icon.width > 0 && icon.height > 0 &&
        icon.rgba.size() == static_cast<std::size_t>(icon.width) * icon.height * 4) {
      GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
      GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                    icon.height, icon.width * 4);
      g_bytes_unref(bytes);
      gtk_window_set_default_icon(pixbuf);
      g_object_unref(pixbuf);
    }
  }

  std::string error;
  if (!init_web_context(&error)) return std::unexpected(error);

  loop_ = g_main_loop_new(nullptr, FALSE);
  post_main([this, setup = std::move(setup)] {
    if (stopping_) return;  // exit() was asked for before the loop ran
    try {
      for (auto& plugin : plugins_) plugin->on_ready(*this);
    } catch (const std::exception& e) {
      fail(std::string("failed to set up the application: ") + e.what());
      return;
    } catch (...) {
      // Swallowed by the main queue otherwise: the run would go on without its windows.
      fail("failed to set up the application");
      return;
    }
    for (const auto& config : context_.windows) {
      if (!config.create) continue;
      std::string why;
      if (!create_window(config, &why)) {
        fail("failed to set up the application: could not create window `" + config.label +
             "`: " + why);
        return;
      }
    }
    if (setup) {
      try {
        setup(*this);
      } catch (const std::exception& e) {
        fail(std::string("failed to set up the application: ") + e.what());
      } catch (...) {
        fail("failed to set up the application");
      }
    }
  });
  g_main_loop_run(loop_);

  // Tear down: no more posts, then the windows and the web context.
  close_queue();
  stopping_ = true;
  std::vector<GtkWindow*> remaining;
  for (auto& [label, window] : windows_) remaining.push_back(window->gtk);
  for (auto* gtk : remaining) gtk_widget_destroy(GTK_WIDGET(gtk));
  windows_.clear();
  g_main_loop_unref(loop_);
  loop_ = nullptr;
  g_object_unref(web_context_);
  web_context_ = nullptr;
  plugins_.clear();
  if (error_) return std::unexpected(*error_);
  return exit_code_;
}

}  // namespace

std::expected<int, std::string> Builder::run(Context context) {
  // Never destroyed: worker threads may still reach the application and its managed state until
  // the process ends. After run() its queue is closed, so their late posts are dropped.
  auto* app = new HostApp(std::move(context), std::move(states_), std::move(plugins_),
                          std::move(handler_));
  return app->run(std::move(setup_));
}

_GtkWindow* native_window(App& app, std::string_view label) {
  auto* host = dynamic_cast<HostApp*>(&app);
  if (!host) return nullptr;
  auto* window = host->find(label);
  return window ? window->gtk : nullptr;
}

_WebKitWebView* native_web_view(App& app, std::string_view label) {
  auto* host = dynamic_cast<HostApp*>(&app);
  if (!host) return nullptr;
  auto* window = host->find(label);
  return window ? window->view : nullptr;
}

}  // namespace gantrove::desktop
