// A window of the host: a GTK top-level holding one web view with its own content manager, so
// every call from its page knows its window.
#include "host_app.hpp"

#include <sys/random.h>

#include <string_view>

namespace gantrove::desktop::host {
namespace {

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

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* window = static_cast<Window*>(data);
  // A new document starts without listeners; its script registers its own.
  if (event == WEBKIT_LOAD_COMMITTED) window->listeners.clear();
}

void on_zoom_changed(WebKitWebView* view, GParamSpec*, gpointer) {
  if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
}

// A window manager that keeps windows above others reports the state it applied; without one
// (Xvfb) nothing is reported and the state last set stands.
gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  if (event->changed_mask & GDK_WINDOW_STATE_ABOVE)
    static_cast<Window*>(data)->always_on_top = (event->new_window_state & GDK_WINDOW_STATE_ABOVE) != 0;
  return FALSE;
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* window = static_cast<Window*>(data);
  window->app->window_destroyed(window->label);
}

WebKitWebView* new_web_view(WebKitWebContext* context, const Window& window, bool devtools,
                            bool automation) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, devtools);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", window.content, "settings",
                                            settings, "website-policies", policies,
                                            "is-controlled-by-automation", automation, nullptr));
  g_object_unref(settings);
  g_object_unref(policies);
  return view;
}

// "#rrggbb" only: the text goes into a GTK style rule as it is.
bool is_hex_colour(std::string_view colour) {
  if (colour.size() != 7 || colour[0] != '#') return false;
  for (char c : colour.substr(1))
    if (!g_ascii_isxdigit(c)) return false;
  return true;
}

// Paints the window in the page's own background colour from the start, so it never shows the
// toolkit's light grey while the page's first paint is on its way. The web view itself is made
// transparent over it: WebKit paints every frame on the view's background colour, so an opaque
// one would also fill frames whose pages are meant to be see-through (the overlay previews).
void paint_background(GtkWindow* gtk, WebKitWebView* view, const std::string& colour) {
  if (!is_hex_colour(colour)) return;
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &clear);
  GtkCssProvider* css = gtk_css_provider_new();
  std::string rule = "window { background-color: " + colour + "; }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(gtk)),
                                 GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

GtkWindow* new_gtk_window(const WindowConfig& config) {
  auto* gtk = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(gtk, config.title.c_str());
  gtk_window_set_default_size(gtk, config.width, config.height);
  if (config.min_width > 0 || config.min_height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = config.min_width;
    geometry.min_height = config.min_height;
    gtk_window_set_geometry_hints(gtk, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_position(gtk, config.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  gtk_window_set_resizable(gtk, config.resizable);
  gtk_window_set_decorated(gtk, config.decorations);
  gtk_window_set_keep_above(gtk, config.always_on_top);
  gtk_window_set_focus_on_map(gtk, config.focus);
  return gtk;
}

}  // namespace

bool valid_label(std::string_view label) {
  if (label.empty() || label.size() > 128) return false;
  for (char c : label)
    if (!g_ascii_isalnum(c) && c != '-' && c != '/' && c != ':' && c != '_') return false;
  return true;
}

std::expected<void, std::string> HostApp::create_window(const WindowConfig& config) {
  if (!valid_label(config.label))
    return std::unexpected(
        "window labels must be 1 to 128 alphanumeric characters, `-`, `/`, `:` or `_`");
  if (has_window(config.label))
    return std::unexpected("a window with label `" + config.label + "` already exists");
  if (!web_context_) return std::unexpected("the application is not running");
  std::string url = resolve_url(config.url);
  if (!allowed_page(url.c_str()))
    return std::unexpected("window `" + config.label +
                           "` must load a page of the application: " + url);

  auto window = std::make_unique<Window>();
  window->label = config.label;
  window->token = random_token();
  window->app = this;
  window->always_on_top = config.always_on_top;
  attach_bridge(*window);

  window->view = new_web_view(web_context_, *window, context_.devtools, context_.automation);
  guard_navigation(*window);
  g_signal_connect(window->view, "load-changed", G_CALLBACK(on_load_changed), window.get());
  if (!config.zoom_hotkeys)
    g_signal_connect(window->view, "notify::zoom-level", G_CALLBACK(on_zoom_changed), nullptr);

  window->gtk = new_gtk_window(config);
  paint_background(window->gtk, window->view, config.background_color);
  gtk_container_add(GTK_CONTAINER(window->gtk), GTK_WIDGET(window->view));
  g_signal_connect(window->gtk, "destroy", G_CALLBACK(on_window_destroy), window.get());
  g_signal_connect(window->gtk, "window-state-event", G_CALLBACK(on_window_state), window.get());

  Window* raw = window.get();
  windows_.emplace(config.label, std::move(window));
  webkit_web_view_load_uri(raw->view, url.c_str());
  if (config.visible) {
    gtk_widget_show_all(GTK_WIDGET(raw->gtk));
    if (config.focus) gtk_window_present(raw->gtk);
  } else {
    gtk_widget_show(GTK_WIDGET(raw->view));
  }
  return {};
}

void HostApp::window_destroyed(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  Window* window = it->second.get();
  g_signal_handlers_disconnect_by_data(window->view, window);
  detach_bridge(*window);
  windows_.erase(it);
  if (windows_.empty()) stop(exit_code_);
}

}  // namespace gantrove::desktop::host
