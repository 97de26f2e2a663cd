// The application builder: managed state, plugins, the command handler and the setup hook,
// then run() builds the application from the context and owns the main thread.
#pragma once

#include "desktop/context.hpp"
#include "desktop/core.hpp"

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gantrove::desktop {

class Builder {
 public:
  template <class T>
  Builder& manage(T value) {
    states_.manage(std::move(value));
    return *this;
  }
  template <class T, class... Args>
  Builder& emplace(Args&&... args) {
    states_.emplace<T>(std::forward<Args>(args)...);
    return *this;
  }
  Builder& plugin(std::unique_ptr<Plugin> plugin) {
    plugins_.push_back(std::move(plugin));
    return *this;
  }
  Builder& invoke_handler(InvokeHandler handler) {
    handler_ = std::move(handler);
    return *this;
  }
  Builder& setup(std::function<void(App&)> hook) {
    setup_ = std::move(hook);
    return *this;
  }

  // Builds the application and runs the event loop on the calling (main) thread until the last
  // window closes or exit() is asked for. Answers the exit code, or the framework's error.
  std::expected<int, std::string> run(Context context);

  // Dispatches one invocation as the host does: plugin commands through the permission check and
  // their plugin, application commands through the command handler; unknown names are refused.
  // Exposed so that tests can drive the dispatch without a window.
  static void dispatch(Invocation& inv, InvokeHandler& handler,
                       std::vector<std::unique_ptr<Plugin>>& plugins,
                       const PermissionAuthority& permissions);

 private:
  StateRegistry states_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  InvokeHandler handler_;
  std::function<void(App&)> setup_;
};

}  // namespace gantrove::desktop
