#include "desktop/plugins/opener.hpp"

#include "common/url.hpp"
#include "desktop/context.hpp"

#include <gdk/gdk.h>
#include <gio/gio.h>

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

void launch(const std::string& uri, Launch* launch) {
  // With the display's launch context the handler gets a start-up notification id.
  GdkDisplay* display = gdk_display_get_default();
  GAppLaunchContext* context = display ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display))
                                       : g_app_launch_context_new();
  g_app_info_launch_default_for_uri_async(uri.c_str(), context, nullptr, launched, launch);
  g_object_unref(context);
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
