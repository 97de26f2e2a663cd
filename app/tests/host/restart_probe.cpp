// The application's start-up with a page that restarts it once, for the restart test. Test-only:
// GANTROVE_PROBE_DIR names the directory it logs to (and where the test allows each attempt),
// GANTROVE_PROBE_PORT the port of its overlay server.
#include "app/commands.hpp"
#include "app/run.hpp"
#include "config/app_context.hpp"
#include "config/permissions.hpp"
#include "desktop/launch.hpp"
#include "overlay_server/server.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace gantrove;
using desktop::Invocation;
using desktop::Json;

namespace {

// On the first run the page waits for the file "go" and tries a restart. If the restart is
// refused, it logs the reason and retries once "go again" exists. Later runs instead listen for
// single-instance, log the queued arguments and exit with 0.
constexpr const char* kPage = R"(<!doctype html><meta charset="utf-8"><script>
const G = window.__GANTROVE__;
const probe = (step, text) => G.invoke('probe', { step, text });
(async () => {
  const run = await probe('started');
  if (run === 1) {
    // Each file the test makes ("go", then "go again") allows one attempt.
    for (const allowed of ['go', 'go again']) {
      while (!(await probe('allowed?', allowed))) await new Promise(r => setTimeout(r, 50));
      try {
        await G.invoke('plugin:process|restart');
        return;
      } catch (e) {
        await probe('log', 'restart refused: ' + e);
      }
    }
    return;
  }
  await G.listen('single-instance', async () => {
    await probe('log', 'queue ' + JSON.stringify(await G.invoke('take_second_instance_arguments')));
    G.invoke('plugin:process|exit', { code: 0 });
  });
  probe('log', 'listening');
})();
</script>)";

// dir is shared by every copy of the probe: "log" collects lines from all runs and "runs" counts
// the starts across restarts.
struct Probe {
  std::filesystem::path dir;
  std::uint16_t port;

  void log(const std::string& line) const { std::ofstream(dir / "log", std::ios::app) << line << "\n"; }

  // A missing "runs" file leaves runs at 0, so the first start answers 1 and the restart answers
  // 2.
  int next_run() const {
    int runs = 0;
    std::ifstream(dir / "runs") >> runs;
    std::ofstream(dir / "runs") << ++runs;
    return runs;
  }

  // Any command other than "probe" is passed on to the application's own handler.
  bool handle(Invocation& inv) const {
    if (inv.command != "probe") return app::invoke_handler(inv);
    std::string step = inv.args.value("step", "");
    if (step == "started") {
      int run = next_run();
      // Reads the port the overlay server is bound to, so the log shows whether the restarted copy
      // bound the same port again.
      auto state = inv.app->state<overlay::OverlayServerHandle>();
      auto bound = *(*state)->port.lock();
      log("started " + std::to_string(run) + " pid " + std::to_string(::getpid()) + " port " +
          (bound ? std::to_string(*bound) : "none"));
      inv.responder->resolve(run);
    } else if (step == "allowed?") {
      // Answers true once the file named by text exists in the probe directory.
      inv.responder->resolve(std::filesystem::exists(dir / inv.args.value("text", "")));
    } else {
      log(inv.args.value("text", ""));
      inv.responder->resolve(nullptr);
    }
    return true;
  }
};

desktop::Context probe_context() {
  desktop::Context c;
  c.product_name = "Gantrove";
  c.version = "1.9.12";
  c.identifier = "app.gantrove.restartprobe";
  c.windows = {config::main_window()};
  c.plugin_settings = config::plugin_settings();
  c.permissions = desktop::PermissionAuthority(config::capabilities());
  // Every asset path is served the same page.
  c.assets = [](std::string_view) { return std::optional<desktop::Asset>(desktop::Asset{kPage, "text/html"}); };
  return c;
}

}  // namespace

int main() {
  const char* dir = std::getenv("GANTROVE_PROBE_DIR");
  const char* port = std::getenv("GANTROVE_PROBE_PORT");
  // Exits with 2 when either variable is missing.
  if (!dir || !port) return 2;
  Probe probe{dir, static_cast<std::uint16_t>(std::atoi(port))};
  desktop::Builder builder = app::startup_builder(desktop::launch_arguments());
  builder.invoke_handler([probe](Invocation& inv) { return probe.handle(inv); });
  // Starts the overlay server on the port from the environment, so both runs try the same port.
  builder.setup([port = probe.port](desktop::App& app) {
    overlay::OverlayServerOptions options;
    options.port = port;
    overlay::start_overlay_server_on(*app.state<overlay::OverlayServerHandle>(), std::move(options));
  });
  auto result = builder.run(probe_context());
  if (!result) probe.log("error " + result.error());
  // A failed run logs its error and exits with 101.
  return result.value_or(101);
}
