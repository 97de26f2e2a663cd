#include "live_emitter.hpp"
#include "wall_clock.hpp"

#include <atomic>
#include <expected>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gantrove::app::testing {
namespace {

using desktop::Json;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kCommand = "test_emit_live";

struct Script {
  std::vector<std::pair<std::string, Json>> events;
  std::uint64_t count = 0;
  double per_second = 0;
  std::string stamp;
  bool times = false;
};

// The script, or the sentence that refuses it.
std::expected<Script, std::string> read_script(const Json& args) {
  Script script;
  const Json* events = args.contains("events") ? &args.at("events") : nullptr;
  if (!events || !events->is_array() || events->empty()) return std::unexpected("events must be a non-empty list.");
  for (const Json& entry : *events) {
    if (!entry.is_object() || !entry.contains("event") || !entry.at("event").is_string())
      return std::unexpected("every event needs an event name.");
    script.events.emplace_back(entry.at("event").get<std::string>(), entry.value("payload", Json()));
  }
  script.count = script.events.size();
  if (args.contains("count")) {
    if (!args.at("count").is_number_unsigned()) return std::unexpected("count must be a whole number.");
    script.count = args.at("count").get<std::uint64_t>();
  }
  if (args.contains("perSecond")) {
    if (!args.at("perSecond").is_number() || args.at("perSecond").get<double>() < 0)
      return std::unexpected("perSecond must be a number of at least 0.");
    script.per_second = args.at("perSecond").get<double>();
  }
  if (args.contains("stamp")) {
    if (!args.at("stamp").is_string()) return std::unexpected("stamp must be a key.");
    script.stamp = args.at("stamp").get<std::string>();
  }
  script.times = args.value("times", false);
  return script;
}

class Emitter {
 public:
  ~Emitter() {
    stop_ = true;
    std::lock_guard lock(mutex_);
    for (auto& thread : threads_)
      if (thread.joinable()) thread.join();
  }

  bool handle(desktop::Invocation& inv) {
    if (inv.command != kCommand) return false;
    auto script = read_script(inv.args);
    if (!script) {
      inv.responder->reject(Json(script.error()));
      return true;
    }
    std::lock_guard lock(mutex_);
    threads_.emplace_back([this, app = inv.app, responder = inv.responder, script = std::move(*script)]() mutable {
      run(*app, *responder, std::move(script));
    });
    return true;
  }

 private:
  void run(desktop::App& app, desktop::Responder& responder, Script script) {
    Json times = Json::array();
    const auto start = Clock::now();
    std::uint64_t emitted = 0;
    for (; emitted < script.count && !stop_; ++emitted) {
      if (script.per_second > 0)
        std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(emitted / script.per_second)));
      const auto& [event, payload] = script.events[emitted % script.events.size()];
      Json copy = payload;
      if (!script.stamp.empty() && copy.is_object()) copy[script.stamp] = std::to_string(emitted);
      if (script.times) times.push_back(wall_microseconds());
      app.emit(event, std::move(copy));
    }
    Json answer = {{"emitted", emitted}};
    if (script.times) answer["microseconds"] = std::move(times);
    responder.resolve(std::move(answer));
  }

  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

class LiveProbe : public desktop::Plugin {
 public:
  std::string name() const override { return "live-probe"; }
  std::string page_script() const override {
    return R"JS((function () {
  const host = window.__GANTROVE__;
  if (!host || host.label !== 'main') return;
  const entries = [];
  Object.defineProperty(window, '__liveProbe', { value: { entries } });
  host.listen('live-event', () => { entries.push(performance.now()); });
})();)JS";
  }
};

}  // namespace

desktop::InvokeHandler live_emitter() {
  auto emitter = std::make_shared<Emitter>();
  return [emitter](desktop::Invocation& inv) { return emitter->handle(inv); };
}

std::unique_ptr<desktop::Plugin> live_probe_plugin() { return std::make_unique<LiveProbe>(); }

}  // namespace gantrove::app::testing
