// The application of the GTK 3 + WebKitGTK host: one main loop on the main thread, the web context
// with the app scheme served from the asset table, and the operations commands and plugins reach.
#include "host_app.hpp"

#include "desktop/builder.hpp"
#include "desktop/host.hpp"

namespace gantrove::desktop::host {
namespace {

// Serves a request of the app scheme from the asset table; anything else is "not found".
void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  const auto& assets = static_cast<HostApp*>(data)->context()->assets;
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<Asset> asset;
  if (assets) {
    try {
      asset = assets(path ? path : "/");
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

bool plain_directory_name(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos && name != "." && name != "..";
}

}  // namespace

HostApp::HostApp(Context context, StateRegistry states,
                 std::vector<std::unique_ptr<Plugin>> plugins, InvokeHandler handler)
    : context_(std::move(context)),
      plugins_(std::move(plugins)),
      handler_(std::move(handler)),
      queue_(std::make_shared<MainQueue>()) {
  states_ = std::move(states);
}

HostApp::~HostApp() { queue_->close(); }

void HostApp::emit(std::string event, Json payload) { emit_json(std::move(event), dump_json(payload)); }

void HostApp::emit_json(std::string event, std::string json_text) {
  post_main([this, event = std::move(event), text = std::move(json_text)] {
    for (auto& [label, window] : windows_) deliver(*window, event, text);
  });
}

void HostApp::emit_to(std::string window_label, std::string event, Json payload) {
  auto text = dump_json(payload);
  post_main([this, label = std::move(window_label), event = std::move(event),
             text = std::move(text)] {
    if (auto* window = find(label)) deliver(*window, event, text);
  });
}

void HostApp::post_main(std::function<void()> fn) { queue_->post(std::move(fn)); }

bool HostApp::has_window(std::string_view label) const {
  return windows_.find(std::string(label)) != windows_.end();
}

bool HostApp::show_and_focus(std::string_view label, std::string_view startup_token) {
  auto* window = find(label);
  if (!window) return false;
  gtk_widget_show(GTK_WIDGET(window->gtk));
  gtk_window_deiconify(window->gtk);
  // The launch's start-up id carries the time of the user's action, which window managers need
  // before they let an already running program take the focus.
  if (!startup_token.empty()) gtk_window_set_startup_id(window->gtk, std::string(startup_token).c_str());
  gtk_window_present(window->gtk);
  return true;
}

std::vector<std::string> HostApp::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, window] : windows_) labels.push_back(label);
  return labels;
}

void HostApp::exit(int code) {
  post_main([this, code] { stop(code); });
}

std::string HostApp::data_dir() const {
  std::string dir = std::string(g_get_user_data_dir()) + "/" + context_.identifier;
  g_mkdir_with_parents(dir.c_str(), 0700);
  return dir;
}

Plugin* HostApp::plugin(std::string_view name) {
  for (auto& plugin : plugins_)
    if (plugin->name() == name) return plugin.get();
  return nullptr;
}

Window* HostApp::find(std::string_view label) {
  auto it = windows_.find(std::string(label));
  return it == windows_.end() ? nullptr : it->second.get();
}

void HostApp::stop(int code) {
  if (!loop_ || stopping_) return;
  exit_code_ = code;
  stopping_ = true;
  g_main_loop_quit(loop_);
}

void HostApp::fail(std::string message) {
  if (!error_) error_ = std::move(message);
  stop(1);
}

std::expected<int, std::string> HostApp::run(std::function<void(App&)> setup) {
  mark_main_thread();
  if (!plain_directory_name(context_.identifier))
    return std::unexpected("the application identifier must be a plain directory name");
  if (!context_.dev_url.empty()) {
    dev_origin_ = origin_of(context_.dev_url);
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
  if (context_.prefer_dark_theme)
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);

  // The built-in facilities go first, so a plugin cannot shadow them.
  auto builtin = builtin_plugins(*this);
  plugins_.insert(plugins_.begin(), std::make_move_iterator(builtin.begin()),
                  std::make_move_iterator(builtin.end()));
  set_icon();
  if (auto web = init_web_context(); !web) return std::unexpected(web.error());

  loop_ = g_main_loop_new(nullptr, FALSE);
  post_main([this, setup = std::move(setup)] { on_loop_ready(setup); });
  g_main_loop_run(loop_);

  tear_down();
  auto exited = exit_plugins();
  if (error_) return std::unexpected(*error_);
  if (!exited) return std::unexpected(exited.error());
  return exit_code_;
}

void HostApp::set_icon() {
  gtk_window_set_default_icon_list(nullptr);
  if (!context_.default_icon) return;
  const Icon& icon = *context_.default_icon;
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4)
    return;
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                icon.height, icon.width * 4);
  g_bytes_unref(bytes);
  gtk_window_set_default_icon(pixbuf);
  g_object_unref(pixbuf);
}

std::expected<void, std::string> HostApp::init_web_context() {
  std::string data = data_dir() + "/webview";
  std::string cache = std::string(g_get_user_cache_dir()) + "/" + context_.identifier + "/webview";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  if (!web_context_) return std::unexpected("could not create the web context");
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  std::string scheme(kAppScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_web_context_register_uri_scheme(web_context_, scheme.c_str(), serve_asset, this, nullptr);
  guard_downloads(*this, web_context_);
  if (context_.automation) allow_automation(*this, web_context_);
  return {};
}

// The loop is running: plugins, then the configured windows, then the application's setup hook.
void HostApp::on_loop_ready(const std::function<void(App&)>& setup) {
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
    if (auto created = create_window(config); !created) {
      fail("failed to set up the application: could not create window `" + config.label +
           "`: " + created.error());
      return;
    }
  }
  if (!setup) return;
  try {
    setup(*this);
  } catch (const std::exception& e) {
    fail(std::string("failed to set up the application: ") + e.what());
  } catch (...) {
    fail("failed to set up the application");
  }
}

// No more posts, then the windows and the web context.
void HostApp::tear_down() {
  queue_->close();
  stopping_ = true;
  std::vector<GtkWindow*> remaining;
  for (auto& [label, window] : windows_) remaining.push_back(window->gtk);
  for (auto* gtk : remaining) gtk_widget_destroy(GTK_WIDGET(gtk));
  windows_.clear();
  g_main_loop_unref(loop_);
  loop_ = nullptr;
  g_object_unref(web_context_);
  web_context_ = nullptr;
}

// The loop and the windows are gone: the plugins let go of what they hold (or restart the
// process), then go themselves.
std::expected<void, std::string> HostApp::exit_plugins() {
  std::expected<void, std::string> result;
  for (auto& plugin : plugins_) {
    try {
      result = plugin->on_exit(*this);
    } catch (const std::exception& e) {
      result = std::unexpected(std::string("a plugin failed while the application ended: ") + e.what());
    } catch (...) {
      result = std::unexpected(std::string("a plugin failed while the application ended"));
    }
    if (!result) break;
  }
  plugins_.clear();
  return result;
}

}  // namespace gantrove::desktop::host

namespace gantrove::desktop {

std::expected<int, std::string> Builder::run(Context context) {
  // Never destroyed: worker threads may still reach the application and its managed state until
  // the process ends. After run() its queue is closed, so their late posts are dropped.
  auto* app = new host::HostApp(std::move(context), std::move(states_), std::move(plugins_),
                                std::move(handler_));
  return app->run(std::move(setup_));
}

_GtkWindow* native_window(App& app, std::string_view label) {
  auto* host = dynamic_cast<host::HostApp*>(&app);
  auto* window = host ? host->find(label) : nullptr;
  return window ? window->gtk : nullptr;
}

_WebKitWebView* native_web_view(App& app, std::string_view label) {
  auto* host = dynamic_cast<host::HostApp*>(&app);
  auto* window = host ? host->find(label) : nullptr;
  return window ? window->view : nullptr;
}

}  // namespace gantrove::desktop
