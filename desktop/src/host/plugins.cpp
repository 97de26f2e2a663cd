// The host's built-in facilities "app" and "event" (and, from windows.cpp, "window" and
// "webview"), checked against the grants like every plugin command.
#include "host_app.hpp"

namespace gantrove::desktop::host {
namespace {

// Answers "version", "name" and "identifier" from the application's context. Any other command
// makes handle return false, and the host then answers "command … not found", as the probe test
// below shows for a granted command that no plugin handles.
class AppInfoPlugin final : public Plugin {
 public:
  explicit AppInfoPlugin(HostApp& app) : app_(app) {}
  std::string name() const override { return "app"; }
  bool handle(std::string_view command, Invocation& inv) override {
    // The context is read again on each call, so the answer always reflects the current context;
    // context() must not be null here.
    const auto& c = *app_.context();
    if (command == "version") {
      inv.responder->resolve(c.version);
    } else if (command == "name") {
      inv.responder->resolve(c.product_name);
    } else if (command == "identifier") {
      inv.responder->resolve(c.identifier);
    } else {
      return false;
    }
    return true;
  }

 private:
  HostApp& app_;
};

// Maps the four event commands onto two helpers by passing a bool: "listen" and "unlisten" share
// listen(), "emit" and "emit_to" share emit().
class EventPlugin final : public Plugin {
 public:
  explicit EventPlugin(HostApp& app) : app_(app) {}
  std::string name() const override { return "event"; }
  bool handle(std::string_view command, Invocation& inv) override {
    if (command == "listen" || command == "unlisten") {
      listen(command == "listen", inv);
    } else if (command == "emit" || command == "emit_to") {
      emit(command == "emit_to", inv);
    } else {
      return false;
    }
    return true;
  }

 private:
  // The "event" argument; refuses the call when it is missing or not an event name.
  std::optional<std::string> take_event(Invocation& inv) {
    auto event = take_argument<std::string>(inv, "event");
    if (!event) {
      inv.responder->reject(event.error());
      return std::nullopt;
    }
    if (!valid_label(*event)) {
      inv.responder->reject(refusal_argument_type(
          inv.command, "event",
          "an event name of 1 to 128 alphanumeric characters, `-`, `/`, `:` and `_`"));
      return std::nullopt;
    }
    return std::move(*event);
  }

  void listen(bool adding, Invocation& inv) {
    auto event = take_event(inv);
    if (!event) return;
    // Both are 32-bit unsigned ids, but the key differs: adding reads "handler" and removing reads
    // "eventId".
    auto id = take_argument<std::uint32_t>(inv, adding ? "handler" : "eventId");
    if (!id) {
      inv.responder->reject(id.error());
      return;
    }
    // The caller still gets an answer when its window is gone; only the registration is skipped.
    // An event whose handler set becomes empty is erased, so the map keeps only events that have
    // handlers.
    if (Window* window = app_.find(inv.window_label)) {
      if (adding) {
        window->listeners[*event].insert(*id);
      } else if (auto it = window->listeners.find(*event); it != window->listeners.end()) {
        it->second.erase(*id);
        if (it->second.empty()) window->listeners.erase(it);
      }
    }
    // Listening resolves with the id it registered, and unlistening resolves with null.
    inv.responder->resolve(adding ? Json(*id) : Json(nullptr));
  }

  void emit(bool to_one_window, Invocation& inv) {
    std::string target;
    if (to_one_window) {
      // The target is taken before the event, so when both are missing the refusal names "target".
      auto t = take_argument<std::string>(inv, "target");
      if (!t) {
        inv.responder->reject(t.error());
        return;
      }
      target = std::move(*t);
    }
    auto event = take_event(inv);
    if (!event) return;
    // The payload is null when args are not an object or hold no "payload" key. An explicit null
    // is passed on as it stands.
    Json payload = nullptr;
    if (inv.args.is_object() && inv.args.contains("payload")) payload = inv.args["payload"];
    if (to_one_window)
      app_.emit_to(std::move(target), std::move(*event), std::move(payload));
    else
      app_.emit(std::move(*event), std::move(payload));
    inv.responder->resolve(nullptr);
  }

  HostApp& app_;
};

}  // namespace

// Holds the two plugins defined here, followed by those from window_plugins, in that order.
std::vector<std::unique_ptr<Plugin>> builtin_plugins(HostApp& app) {
  std::vector<std::unique_ptr<Plugin>> plugins;
  plugins.push_back(std::make_unique<AppInfoPlugin>(app));
  plugins.push_back(std::make_unique<EventPlugin>(app));
  for (auto& plugin : window_plugins(app)) plugins.push_back(std::move(plugin));
  return plugins;
}

}  // namespace gantrove::desktop::host
