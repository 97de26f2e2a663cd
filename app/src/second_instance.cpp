#include "app/second_instance.hpp"

#include "app/state.hpp"
#include "desktop/plugins/deep_link.hpp"

namespace gantrove::app {

void on_second_instance(desktop::App& app, const desktop::plugins::SecondLaunch& launch) {
  desktop::plugins::open_launch_link(app, launch.args);
  // Registered at start-up before anything else runs, so it is always there.
  if (auto* queue = app.state<SecondInstanceQueue>()) {
    auto lock = queue->arguments.lock();
    if (!lock.poisoned()) lock->push_back(launch.args);
  }
  if (app.has_window(kMainWindow)) app.show_and_focus(kMainWindow, launch.startup_token);
  app.emit(std::string(kSecondInstanceEvent), nullptr);
}

}  // namespace gantrove::app
