#include "command_probe.hpp"
#include "wall_clock.hpp"

#include <cstdint>
#include <memory>
#include <mutex>

namespace gantrove::app::testing {
namespace {

using desktop::Json;

class CommandProbe {
 public:
  bool handle(desktop::Invocation& inv) {
    const auto now = wall_microseconds();
    if (inv.command == "simulate_keystroke") {
      append({{"keystroke", inv.args.value("chord", Json())}, {"us", now}});
      return false;
    }
    if (inv.command == "test_mark") {
      append({{"mark", inv.args.value("seq", Json())}, {"us", now}});
      inv.responder->resolve(Json());
      return true;
    }
    if (inv.command == "test_command_log") {
      Json log = Json::array();
      {
        std::lock_guard lock(mutex_);
        log.swap(log_);
      }
      inv.responder->resolve(std::move(log));
      return true;
    }
    return false;
  }

 private:
  void append(Json entry) {
    std::lock_guard lock(mutex_);
    log_.push_back(std::move(entry));
  }

  std::mutex mutex_;
  Json log_ = Json::array();
};

}  // namespace

desktop::InvokeHandler command_probe() {
  auto probe = std::make_shared<CommandProbe>();
  return [probe](desktop::Invocation& inv) { return probe->handle(inv); };
}

}  // namespace gantrove::app::testing
