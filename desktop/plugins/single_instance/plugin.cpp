// The "single-instance" plugin over the guard: the later copy's hand-over and the running copy's
// listening thread.
#include "desktop/context.hpp"
#include "desktop/plugins/single_instance.hpp"

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <thread>

namespace gantrove::desktop::plugins {
namespace {

using namespace std::chrono_literals;

// A later copy tries this often, this far apart, while the running copy starts or ends.
constexpr int kHandOverTries = 40;
constexpr auto kHandOverSpacing = 25ms;
// How long a later copy waits for its launch to be handled, and how long the running copy gives
// a peer to send it.
constexpr auto kAckWait = 10s;
constexpr auto kReceiveDeadline = 2s;

std::string working_directory() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string() : cwd.native();
}

// The start-up notification id the launcher gave this process, if any.
std::string startup_token() {
  for (const char* name : {"DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"})
    if (const char* value = std::getenv(name); value && *value) return value;
  return {};
}

class SingleInstancePlugin final : public Plugin {
 public:
  SingleInstancePlugin(SecondLaunchHandler handler, std::vector<std::string> launch_args)
      : handler_(std::move(handler)), launch_args_(std::move(launch_args)) {}
  ~SingleInstancePlugin() override { stop(); }

  std::string name() const override { return "single-instance"; }

  void on_build(App& app) override {
    std::string identifier = app.context() ? app.context()->identifier : std::string();
    auto dir = instance::runtime_dir(identifier);
    if (!dir) return;  // no place for a guard: run as the only copy
    SecondLaunch launch{launch_args_, working_directory(), startup_token()};
    for (int attempt = 0; attempt < kHandOverTries; ++attempt) {
      auto taken = instance::Guard::take(*dir, identifier);
      if (!taken) return;  // the guard cannot be set up: run as the only copy
      if (*taken) {
        guard_ = std::move(**taken);
        listen(app);
        return;
      }
      if (instance::send_launch(*dir, identifier, launch, kAckWait)) break;
      std::this_thread::sleep_for(kHandOverSpacing);
    }
    // A later copy ends here, before GTK, any window or the overlay server.
    std::fflush(nullptr);
    _exit(0);
  }

  std::expected<void, std::string> on_exit(App&) override {
    stop();
    return {};
  }

 private:
  void listen(App& app) {
    wake_ = eventfd(0, EFD_CLOEXEC);
    if (wake_ < 0) return;
    thread_ = std::thread([this, &app] {
      pthread_setname_np(pthread_self(), "gantrove-si");
      serve(app);
    });
  }

  // Accepts later copies one at a time until woken.
  void serve(App& app) {
    instance::serve_launches(guard_->listener(), wake_, [&](int connection) { handle(app, connection); });
  }

  void handle(App& app, int connection) {
    auto launch = instance::receive_launch(connection, ::getuid(), kReceiveDeadline);
    if (!launch) return;  // refused: closed without an acknowledgement
    auto handled = std::make_shared<std::promise<void>>();
    auto done = handled->get_future();
    app.post_main([handler = handler_, &app, handled, launch = std::move(*launch)] {
      handler(app, launch);
      handled->set_value();
    });
    // Dropped work (the loop has ended) breaks the promise, which ends the wait as well.
    if (done.wait_for(kAckWait) == std::future_status::ready) instance::acknowledge(connection);
  }

  void stop() {
    if (thread_.joinable()) {
      std::uint64_t one = 1;
      (void)!::write(wake_, &one, sizeof one);
      thread_.join();
    }
    if (wake_ >= 0) ::close(std::exchange(wake_, -1));
    if (guard_) guard_->release();
  }

  SecondLaunchHandler handler_;
  std::vector<std::string> launch_args_;
  std::optional<instance::Guard> guard_;
  std::thread thread_;
  int wake_ = -1;
};

}  // namespace

std::unique_ptr<Plugin> make_single_instance_plugin(SecondLaunchHandler on_second_launch,
                                                    std::vector<std::string> launch_args) {
  return std::make_unique<SingleInstancePlugin>(std::move(on_second_launch), std::move(launch_args));
}

}  // namespace gantrove::desktop::plugins
