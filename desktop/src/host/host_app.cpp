// The application of the GTK 3 + WebKitGTK host: one main loop on the main thread, the web context
// with the app scheme served from the asset table, and the operations commands and plugins reach.
#include "host_app.hpp"

#include "desktop/builder.hpp"
#include "desktop/host.hpp"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

// Quitting waits this long at most for the pages' web storage to be written, so a stuck web
// process never keeps the application from quitting.
constexpr gint64 kStorageWaitUs = 2 * G_USEC_PER_SEC;

// Runs the main context until `done` holds or the clock passes `deadline` (monotonic).
void iterate_until(const bool& done, gint64 deadline) {
  while (!done) {
    gint64 left = deadline - g_get_monotonic_time();
    if (left <= 0) return;
    bool late = false;
    guint cap = g_timeout_add(static_cast<guint>(left / 1000) + 1, [](gpointer p) {
      *static_cast<bool*>(p) = true;
      return G_SOURCE_REMOVE;
    }, &late);
    while (!done && !late) g_main_context_iteration(nullptr, TRUE);
    if (!late) g_source_remove(cap);
  }
}

// Process handles of this process's running WebKit helpers (network and web processes).
std::vector<int> open_web_helpers() {
  std::vector<int> handles;
  GDir* tasks = g_dir_open("/proc/self/task", 0, nullptr);
  if (!tasks) return handles;
  while (const char* task = g_dir_read_name(tasks)) {
    gchar* children = nullptr;
    std::string list = std::string("/proc/self/task/") + task + "/children";
    if (!g_file_get_contents(list.c_str(), &children, nullptr, nullptr)) continue;
    gchar** pids = g_strsplit(children, " ", -1);
    for (gchar** pid = pids; *pid; ++pid) {
      if (!**pid) continue;
      gchar* stat = nullptr;
      std::string path = std::string("/proc/") + *pid + "/stat";
      if (!g_file_get_contents(path.c_str(), &stat, nullptr, nullptr)) continue;
      // "pid (name) state ...": ended ones wait as zombies until reaped.
      const char* name_end = std::strrchr(stat, ')');
      bool helper = std::strstr(stat, " (WebKit") != nullptr && name_end &&
                    std::strncmp(name_end, ") Z", 3) != 0;
      g_free(stat);
      if (!helper) continue;
      int handle = static_cast<int>(syscall(SYS_pidfd_open, std::atoi(*pid), 0));
      if (handle >= 0) handles.push_back(handle);
    }
    g_strfreev(pids);
    g_free(children);
  }
  g_dir_close(tasks);
  return handles;
}

// Waits until the processes have ended or the clock passes `deadline`, then closes the handles.
void await_exit(std::vector<int> handles, gint64 deadline) {
  std::vector<pollfd> waiting;
  for (int handle : handles) waiting.push_back({handle, POLLIN, 0});
  while (!waiting.empty()) {
    gint64 left = deadline - g_get_monotonic_time();
    if (left <= 0) break;
    int ready = poll(waiting.data(), waiting.size(), static_cast<int>(left / 1000) + 1);
    if (ready < 0 && errno != EINTR) break;
    std::erase_if(waiting, [](const pollfd& p) { return p.revents != 0; });
  }
  for (int handle : handles) close(handle);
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
  g_signal_connect_swapped(web_context_, "initialize-web-extensions",
                           G_CALLBACK(+[](gpointer app) {
                             static_cast<HostApp*>(app)->web_process_started_ = true;
                           }),
                           this);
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
//
// Pages hand their web storage to WebKit's network process, which holds it in a database under the
// data directory until it ends. A page's last write may still be on its way when the application
// quits, and a process ended early loses it; a next launch started while the old network process
// still holds the database reads no storage at all. So the pages are closed and a round trip to
// the network process lets their last writes arrive; then the web context goes, which ends the
// network process gracefully, and quitting waits for WebKit's processes to end.
void HostApp::tear_down() {
  queue_->close();
  stopping_ = true;
  gint64 deadline = g_get_monotonic_time() + kStorageWaitUs;
  std::vector<GtkWindow*> remaining;
  for (auto& [label, window] : windows_) remaining.push_back(window->gtk);
  for (auto* gtk : remaining) gtk_widget_destroy(GTK_WIDGET(gtk));
  windows_.clear();
  // Without a web process no page has run and nothing was stored (and WebKit crashes when asked
  // for the stored data before its first page).
  if (web_process_started_) settle_web_storage(deadline);
  g_main_loop_unref(loop_);
  loop_ = nullptr;
  auto helpers = open_web_helpers();
  g_object_unref(web_context_);
  web_context_ = nullptr;
  await_exit(std::move(helpers), deadline);
}

// A round trip to the network process through the stored local storage, run until its answer or
// the deadline.
void HostApp::settle_web_storage(gint64 deadline) {
  // Shared with the callback, which may come after a missed deadline, or never.
  auto answered = std::make_shared<bool>(false);
  webkit_website_data_manager_fetch(
      webkit_web_context_get_website_data_manager(web_context_), WEBKIT_WEBSITE_DATA_LOCAL_STORAGE,
      nullptr,
      [](GObject* manager, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<bool>> answered(static_cast<std::shared_ptr<bool>*>(data));
        GList* found = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager),
                                                                result, nullptr);
        g_list_free_full(found, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
        **answered = true;
      },
      new std::shared_ptr<bool>(answered));
  iterate_until(*answered, deadline);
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
