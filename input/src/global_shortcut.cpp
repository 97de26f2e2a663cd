// The "global-shortcut" plugin: registrations from pages become grabs of the platform's
// ShortcutGrabber; every press and release is sent to the window that registered it.
#include "input/global_shortcut.hpp"

#include <map>
#include <mutex>
#include <optional>

namespace gantrove::input {
namespace {

using desktop::Invocation;
using desktop::Json;

// Installs the API once the bridge exists, and otherwise retries once on DOMContentLoaded. The
// event listener is subscribed before the first register call, so a press arriving right after
// registration finds its handler. Handlers are keyed by the id the command answers. unregisterAll
// clears them only after the command succeeds.
constexpr const char* kPageScript = R"JS((() => {
  const EVENT = "global-shortcut://event";
  const install = () => {
    const bridge = window.__GANTROVE__;
    if (!bridge) return false;
    if (bridge.globalShortcut) return true;
    const handlers = new Map();
    let listening = null;
    const ensureListening = () => {
      if (!listening) {
        listening = Promise.resolve(bridge.listen(EVENT, (event) => {
          const data = event && typeof event === "object" && "payload" in event ? event.payload : event;
          if (!data || typeof data !== "object") return;
          const handler = handlers.get(data.id);
          if (!handler) return;
          try {
            handler({ shortcut: data.shortcut, id: data.id, state: data.state });
          } catch (error) {
            console.error(error);
          }
        }));
      }
      return listening;
    };
    const call = (command, args) => bridge.invoke("plugin:global-shortcut|" + command, args);
    const unregisterAll = async () => {
      await call("unregister_all", {});
      handlers.clear();
    };
    const api = Object.freeze({
      async register(accelerator, handler) {
        if (typeof handler !== "function") throw new TypeError("The shortcut handler must be a function.");
        await ensureListening();
        const id = await call("register", { shortcut: String(accelerator) });
        handlers.set(id, handler);
        return id;
      },
      unregisterAll,
      unregister_all: unregisterAll,
      isRegistered: (accelerator) => call("is_registered", { shortcut: String(accelerator) }),
    });
    Object.defineProperty(bridge, "globalShortcut", { value: api, enumerable: true });
    return true;
  };
  if (!install()) document.addEventListener("DOMContentLoaded", install, { once: true });
})();
)JS";

// deliver copies one of these out under the lock and emits from the copy.
struct Registration {
  std::string shortcut;  // as the page wrote it
  std::string window_label;
  Hotkey hotkey;
};

// Shared with the grabber's listener, which runs on the grabber's thread.
struct Shared {
  // Guards app and registrations, which the grabber's listener thread reads in deliver.
  std::mutex mutex;
  desktop::App* app = nullptr;
  std::map<GrabId, Registration> registrations;
};

// The grabber is created lazily. Every registration is kept in shared_ under its GrabId, so the
// listener can route a key event back to its window.
class GlobalShortcutPlugin final : public desktop::Plugin {
 public:
  explicit GlobalShortcutPlugin(GrabberFactory factory) : factory_(std::move(factory)) {}

  ~GlobalShortcutPlugin() override { grabber_.reset(); }  // stops the listener first

  std::string name() const override { return "global-shortcut"; }
  std::string page_script() const override { return kPageScript; }
  // Stored under the lock because deliver reads the pointer from the grabber's thread.
  void on_ready(desktop::App& app) override {
    std::lock_guard lock(shared_->mutex);
    shared_->app = &app;
  }

  // Returning false leaves any other command unhandled by this plugin.
  bool handle(std::string_view command, Invocation& inv) override {
    if (command == "register") {
      register_shortcut(inv);
    } else if (command == "unregister_all") {
      unregister_all(inv);
    } else if (command == "is_registered") {
      is_registered(inv);
    } else {
      return false;
    }
    return true;
  }

 private:
  // On failure the responder is already rejected, so callers must return without answering again.
  std::optional<std::string> take_shortcut(Invocation& inv) {
    auto shortcut = desktop::take_argument<std::string>(inv, "shortcut");
    if (!shortcut) {
      inv.responder->reject(shortcut.error());
      return std::nullopt;
    }
    return std::move(*shortcut);
  }

  // The "shortcut" argument and its parsed accelerator; refuses the call when either fails.
  std::optional<std::pair<std::string, Hotkey>> take_hotkey(Invocation& inv) {
    auto shortcut = take_shortcut(inv);
    if (!shortcut) return std::nullopt;
    auto hotkey = parse_accelerator(*shortcut);
    if (!hotkey) {
      inv.responder->reject(hotkey.error());
      return std::nullopt;
    }
    return std::pair{std::move(*shortcut), std::move(*hotkey)};
  }

  // Steps in order: parse the text, refuse a hotkey that is already registered by any window,
  // create the grabber if needed, record the registration, grab it, then roll back if the grab
  // fails.
  void register_shortcut(Invocation& inv) {
    auto taken = take_hotkey(inv);
    if (!taken) return;
    const std::string& shortcut = taken->first;
    const Hotkey& hotkey = taken->second;
    auto refused = [&](std::string_view why) {
      inv.responder->reject("Could not register the shortcut \"" + shortcut + "\": " +
                            std::string(why));
    };
    {
      std::lock_guard lock(shared_->mutex);
      // Taking the app from the invocation lets delivery work even when on_ready has not run yet.
      if (inv.app) shared_->app = inv.app;
      // The comparison is on parsed hotkeys, so "Ctrl+K" and "control+k" count as the same
      // shortcut.
      for (auto& [id, registration] : shared_->registrations)
        if (registration.hotkey == hotkey) return refused("it is already registered.");
    }
    if (!grabber_) {
      // The listener holds only a weak pointer, so the grabber's thread does not keep Shared
      // alive, and deliver does nothing once the plugin is gone.
      std::weak_ptr<Shared> shared = shared_;
      auto made = factory_([shared](GrabId id, KeyState state) { deliver(shared, id, state); });
      // A failed factory leaves grabber_ null, so the next registration calls the factory again.
      if (!made) return refused("global shortcuts are not available (" + made.error() + ").");
      grabber_ = std::move(*made);
    }
    // Ids start at 1 and only increase; they are not reused, even after unregister_all.
    GrabId id = next_id_++;
    // Recorded before the grab so that a press arriving at once finds its window.
    {
      std::lock_guard lock(shared_->mutex);
      shared_->registrations[id] = Registration{shortcut, inv.window_label, hotkey};
    }
    auto grabbed = grabber_->grab(id, hotkey);
    // Removes the record made before the grab, so no stale id can route a later event.
    if (!grabbed) {
      std::lock_guard lock(shared_->mutex);
      shared_->registrations.erase(id);
    }
    if (!grabbed) return refused(grabbed.error().message);
    inv.responder->resolve(id);
  }

  void unregister_all(Invocation& inv) {
    // With no grabber nothing was ever grabbed. Ungrabbing comes before clearing, so no press
    // arrives for a grab whose registration is already gone.
    if (grabber_) grabber_->ungrab_all();
    {
      std::lock_guard lock(shared_->mutex);
      shared_->registrations.clear();
    }
    inv.responder->resolve(nullptr);
  }

  // An accelerator that does not parse is refused rather than answered with false.
  void is_registered(Invocation& inv) {
    auto taken = take_hotkey(inv);
    if (!taken) return;
    const std::string& shortcut = taken->first;
    const Hotkey& hotkey = taken->second;
    bool found = false;
    {
      std::lock_guard lock(shared_->mutex);
      for (auto& [id, registration] : shared_->registrations)
        found = found || registration.hotkey == hotkey;
    }
    inv.responder->resolve(found);
  }

  // Copies the app pointer and the registration under the lock, then emits after releasing it, so
  // emit_to runs without holding the mutex that commands also take. An id unknown by then, such as
  // a press racing unregister_all, or an app that is not yet known, drops the event.
  static void deliver(const std::weak_ptr<Shared>& weak, GrabId id, KeyState state) {
    auto shared = weak.lock();
    if (!shared) return;
    desktop::App* app;
    Registration registration;
    {
      std::lock_guard lock(shared->mutex);
      auto it = shared->registrations.find(id);
      if (it == shared->registrations.end() || !shared->app) return;
      app = shared->app;
      registration = it->second;
    }
    app->emit_to(registration.window_label, std::string(kShortcutEvent),
                 Json{{"shortcut", registration.shortcut},
                      {"id", id},
                      {"state", state == KeyState::Pressed ? "Pressed" : "Released"}});
  }

  GrabberFactory factory_;
  // Shared ownership lets the listener hold a weak reference that outlives nothing.
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::unique_ptr<ShortcutGrabber> grabber_;  // created on the first registration
  GrabId next_id_ = 1;
};

}  // namespace

std::unique_ptr<desktop::Plugin> make_global_shortcut_plugin(GrabberFactory factory) {
  return std::make_unique<GlobalShortcutPlugin>(std::move(factory));
}

// The default factory opens an X11 grabber on the environment's DISPLAY.
std::unique_ptr<desktop::Plugin> make_global_shortcut_plugin() {
  return make_global_shortcut_plugin(
      [](ShortcutGrabber::Listener listener) { return make_x11_grabber(std::move(listener)); });
}

}  // namespace gantrove::input
