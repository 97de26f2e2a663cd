// The built-in "window" and "webview" facilities: the open windows, focus and title, the calling
// window's always-on-top state, and new windows made by a page. Grants decide who may call each.
#include "host_app.hpp"

namespace gantrove::desktop::host {
namespace {

class WindowPlugin final : public Plugin {
 public:
  explicit WindowPlugin(HostApp& app) : app_(app) {}
  std::string name() const override { return "window"; }
  bool handle(std::string_view command, Invocation& inv) override {
    if (command == "get_all_windows") {
      inv.responder->resolve(app_.window_labels());
    } else if (command == "is_always_on_top" || command == "set_always_on_top") {
      // Only ever the calling window's own state.
      if (Window* window = app_.find(inv.window_label)) on_top(command == "set_always_on_top", *window, inv);
      else inv.responder->reject("window not found");
    } else if (command == "set_focus" || command == "title") {
      if (Window* window = take_window(inv)) named(command, *window, inv);
    } else {
      return false;
    }
    return true;
  }

 private:
  void on_top(bool setting, Window& window, Invocation& inv) {
    if (!setting) {
      inv.responder->resolve(window.always_on_top);
      return;
    }
    auto value = take_argument<bool>(inv, "value");
    if (!value) {
      inv.responder->reject(value.error());
      return;
    }
    window.always_on_top = *value;
    gtk_window_set_keep_above(window.gtk, *value);
    inv.responder->resolve(nullptr);
  }

  void named(std::string_view command, Window& window, Invocation& inv) {
    if (command == "set_focus") {
      app_.show_and_focus(window.label, {});
      inv.responder->resolve(nullptr);
    } else {
      const char* title = gtk_window_get_title(window.gtk);
      inv.responder->resolve(title ? title : "");
    }
  }

  // The window named by the optional "label" argument, else the calling one; refuses the call
  // when there is no such window.
  Window* take_window(Invocation& inv) {
    std::string label = inv.window_label;
    if (inv.args.is_object() && inv.args.contains("label") && !inv.args["label"].is_null()) {
      auto l = take_argument<std::string>(inv, "label");
      if (!l) {
        inv.responder->reject(l.error());
        return nullptr;
      }
      label = std::move(*l);
    }
    Window* window = app_.find(label);
    if (!window) inv.responder->reject("window not found");
    return window;
  }

  HostApp& app_;
};

// The size keys of a new window's options: a positive whole number of pixels when given.
std::expected<int, std::string> take_size(const Json& options, const char* key, int fallback,
                                          std::string_view command) {
  auto it = options.find(key);
  if (it == options.end() || it->is_null()) return fallback;
  if (!it->is_number() || *it < 0 || *it > 100000)
    return std::unexpected(refusal_argument_type(command, key, "a size in pixels"));
  return static_cast<int>(it->get<double>());
}

std::expected<bool, std::string> take_flag(const Json& options, const char* key, bool fallback,
                                           std::string_view command) {
  auto it = options.find(key);
  if (it == options.end() || it->is_null()) return fallback;
  if (!it->is_boolean()) return std::unexpected(refusal_argument_type(command, key, "a boolean"));
  return it->get<bool>();
}

std::expected<std::string, std::string> take_text(const Json& options, const char* key,
                                                  std::string_view command) {
  auto it = options.find(key);
  if (it == options.end() || it->is_null()) return std::unexpected(refusal_missing_argument(command, key));
  if (!it->is_string()) return std::unexpected(refusal_argument_type(command, key, "a string"));
  return it->get<std::string>();
}

// {"options": {label, url, title, width, height, minWidth, minHeight, resizable, focus}} as a
// window configuration; the framework's refusal for a missing or mistyped key.
std::expected<WindowConfig, std::string> window_options(const Invocation& inv) {
  auto options = take_argument<Json>(inv, "options");
  if (!options) return std::unexpected(options.error());
  if (!options->is_object())
    return std::unexpected(refusal_argument_type(inv.command, "options", "an object"));
  WindowConfig config;
  auto label = take_text(*options, "label", inv.command);
  auto url = take_text(*options, "url", inv.command);
  if (!label) return std::unexpected(label.error());
  if (!url) return std::unexpected(url.error());
  config.label = std::move(*label);
  config.url = std::move(*url);
  if (options->contains("title") && !(*options)["title"].is_null()) {
    auto title = take_text(*options, "title", inv.command);
    if (!title) return std::unexpected(title.error());
    config.title = std::move(*title);
  }
  auto width = take_size(*options, "width", config.width, inv.command);
  auto height = take_size(*options, "height", config.height, inv.command);
  auto min_width = take_size(*options, "minWidth", 0, inv.command);
  auto min_height = take_size(*options, "minHeight", 0, inv.command);
  auto resizable = take_flag(*options, "resizable", true, inv.command);
  auto focus = take_flag(*options, "focus", true, inv.command);
  for (const auto* failed : {&width, &height, &min_width, &min_height})
    if (!*failed) return std::unexpected(failed->error());
  if (!resizable) return std::unexpected(resizable.error());
  if (!focus) return std::unexpected(focus.error());
  config.width = *width;
  config.height = *height;
  config.min_width = *min_width;
  config.min_height = *min_height;
  config.resizable = *resizable;
  config.focus = *focus;
  return config;
}

// "create_webview_window": a new window on a page of the application. Its label alone decides
// its grants; a label already in use is refused.
class WebviewPlugin final : public Plugin {
 public:
  explicit WebviewPlugin(HostApp& app) : app_(app) {}
  std::string name() const override { return "webview"; }
  bool handle(std::string_view command, Invocation& inv) override {
    if (command != "create_webview_window") return false;
    auto config = window_options(inv);
    if (!config) {
      inv.responder->reject(config.error());
      return true;
    }
    auto created = app_.create_window(*config);
    if (created)
      inv.responder->resolve(nullptr);
    else
      inv.responder->reject(created.error());
    return true;
  }

 private:
  HostApp& app_;
};

}  // namespace

std::vector<std::unique_ptr<Plugin>> window_plugins(HostApp& app) {
  std::vector<std::unique_ptr<Plugin>> plugins;
  plugins.push_back(std::make_unique<WindowPlugin>(app));
  plugins.push_back(std::make_unique<WebviewPlugin>(app));
  return plugins;
}

}  // namespace gantrove::desktop::host
