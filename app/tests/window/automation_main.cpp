// Test-only executable: the application as shipped (run function, configuration and front end)
// that WebKitWebDriver may drive, but only when its own command line says --automation. Built
// with the tests, never installed; the shipped executable cannot be automated.
//
// It adds test hooks the shipped executable has not: the command "test_emit_live" (scripted LIVE
// events through the host's event path), the overlay server on a free port (so tests run beside
// a running copy), and with --live-probe a page probe that times the LIVE listener.
#include "app/run.hpp"
#include "config/app_context.hpp"
#include "live_emitter.hpp"

#include <string_view>

int main(int argc, char** argv) {
  bool automation = false;
  bool probe = false;

  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") automation = true;
    if (std::string_view(argv[i]) == "--live-probe") probe = true;
  }
  gantrove::app::TestHooks hooks;
  hooks.commands = gantrove::app::testing::live_emitter();
  hooks.overlay_port = 0;
  if (probe) hooks.plugins.push_back(gantrove::app::testing::live_probe_plugin());
  return gantrove::app::run_with(
      [automation] {
        auto context = gantrove::config::build_app_context();
        context.automation = automation;
        return context;
      },
      std::move(hooks));
}
