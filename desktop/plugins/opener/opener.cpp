#include "desktop/plugins/opener.hpp"

#include "common/url.hpp"
#include "desktop/context.hpp"

#include <gdk/gdk.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <unistd.h>

#include <memory>

namespace gantrove::desktop::plugins {
namespace {

constexpr const char* kPageScript = R"JS((() => {
  const schemes = new Set(["http:", "https:", "mailto:", "tel:"]);
  // On the window, in the bubbling phase: the page's own handlers run first and may take the click.
  window.addEventListener("click", (event) => {
    const bridge = window.__GANTROVE__;
    if (!bridge || event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find((node) => node instanceof HTMLAnchorElement && node.href);
    if (!link) return;
    const newWindow = link.target === "_blank" || event.ctrlKey || event.shiftKey;
    if (!newWindow || !schemes.has(link.protocol)) return;
    event.preventDefault();
    bridge.invoke("plugin:opener|open_url", { url: link.href }).catch((error) => console.error(error));
  });
})();
)JS";

struct Launch {
  std::shared_ptr<Responder> responder;
  std::string what;  // the URL or path as the page gave it, for the failure sentence
};

// Answers once GIO has started the handler (or failed to).
void launched(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Launch> launch(static_cast<Launch*>(data));
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri_finish(result, &error))
    launch->responder->resolve(nullptr);
  else
    launch->responder->reject("Could not open " + launch->what + ": " +
                              (error ? error->message : "unknown error"));
  g_clear_error(&error);
}

// With the display's launch context a started application gets a start-up notification id.
GAppLaunchContext* launch_context() {
  GdkDisplay* display = gdk_display_get_default();
  return display ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)) : g_app_launch_context_new();
}

void launch(const std::string& uri, Launch* launch) {
  GAppLaunchContext* context = launch_context();
  g_app_info_launch_default_for_uri_async(uri.c_str(), context, nullptr, launched, launch);
  g_object_unref(context);
}

// In the started program, before it runs: a session of its own, so it outlives Gantrove's and
// takes none of its signals.
void own_session(gpointer) { setsid(); }

using GText = std::unique_ptr<gchar, decltype(&g_free)>;

// Starts an executable file directly: no shell, no arguments, its folder as working directory,
// standard input from /dev/null and no other descriptor of ours (GLib closes them). GLib reaps it.
std::expected<void, std::string> start_program(const std::string& path) {
  GText absolute(g_canonicalize_filename(path.c_str(), nullptr), g_free);
  GText folder(g_path_get_dirname(absolute.get()), g_free);
  gchar* argv[] = {absolute.get(), nullptr};
  GError* error = nullptr;
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_STDIN_FROM_DEV_NULL);
  if (g_spawn_async(folder.get(), argv, nullptr, flags, own_session, nullptr, nullptr, &error)) return {};
  std::string why = error ? error->message : "unknown error";
  g_clear_error(&error);
  return std::unexpected(why);
}

// Starts the application a ".desktop" launcher names.
std::expected<void, std::string> start_launcher(const std::string& path) {
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(path.c_str());
  if (!info) return std::unexpected(std::string("not a valid application launcher"));
  GAppLaunchContext* context = launch_context();
  GError* error = nullptr;
  bool started = g_app_info_launch(G_APP_INFO(info), nullptr, context, &error);
  g_object_unref(context);
  g_object_unref(info);
  if (started) return {};
  std::string why = error ? error->message : "unknown error";
  g_clear_error(&error);
  return std::unexpected(why);
}

bool is_program(const std::string& path) {
  return g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR) && access(path.c_str(), X_OK) == 0;
}

bool is_launcher(const std::string& path) {
  return g_str_has_suffix(path.c_str(), ".desktop") && g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR);
}

const PermissionAuthority* authority(const Invocation& inv) {
  return inv.app && inv.app->context() ? &inv.app->context()->permissions : nullptr;
}

class OpenerPlugin final : public Plugin {
 public:
  std::string name() const override { return "opener"; }
  std::string page_script() const override { return kPageScript; }

  bool handle(std::string_view command, Invocation& inv) override {
    if (command == "open_url") {
      open_url(inv);
    } else if (command == "open_path") {
      open_path(inv);
    } else {
      return false;
    }
    return true;
  }

 private:
  void open_url(Invocation& inv) {
    auto url = take_argument<std::string>(inv, "url");
    if (!url) {
      inv.responder->reject(url.error());
      return;
    }
    const PermissionAuthority* grants = authority(inv);
    auto parsed = parse_url(*url);
    if (!grants || !parsed || !grants->url_allowed(inv.window_label, inv.command, *url)) {
      inv.responder->reject("Not allowed to open url " + *url);
      return;
    }
    launch(parsed->href(), new Launch{inv.responder, *url});
  }

  void open_path(Invocation& inv) {
    auto path = take_argument<std::string>(inv, "path");
    if (!path) {
      inv.responder->reject(path.error());
      return;
    }
    const PermissionAuthority* grants = authority(inv);
    if (!grants || !grants->any_path_allowed(inv.window_label, inv.command)) {
      inv.responder->reject("Not allowed to open path " + *path);
      return;
    }
    // A launcher or a program is started; any other file goes to its type's default handler,
    // which never runs an executable.
    if (is_launcher(*path) || is_program(*path)) {
      auto started = is_launcher(*path) ? start_launcher(*path) : start_program(*path);
      if (started)
        inv.responder->resolve(nullptr);
      else
        inv.responder->reject("Could not open " + *path + ": " + started.error());
      return;
    }
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(path->c_str(), nullptr, &error);
    if (!uri) {
      inv.responder->reject("Could not open " + *path + ": " + (error ? error->message : "not a local path"));
      g_clear_error(&error);
      return;
    }
    launch(uri, new Launch{inv.responder, *path});
    g_free(uri);
  }
};

}  // namespace

std::unique_ptr<Plugin> make_opener_plugin() { return std::make_unique<OpenerPlugin>(); }

}  // namespace gantrove::desktop::plugins
