// Test-only executable: the application as shipped (run function, configuration and front end)
// that WebKitWebDriver may drive, but only when its own command line says --automation. Built
// with the tests, never installed; the shipped executable cannot be automated. Its front end
// downloads the speech model from a stand-in hub on the loopback address, and
// --overlay-port=N moves the overlay server off its fixed port (0: any free port). These two flags
// are not part of the launch's arguments: `--automation <link>` is a launch with that link.
#include "app/run.hpp"
#include "config/app_context.hpp"

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
  bool automation = false;
  gantrove::app::RunOptions options;
  std::vector<std::string> launch_args = {argv[0]};
  constexpr std::string_view kPortFlag = "--overlay-port=";
  for (int i = 1; i < argc; ++i) {
    std::string_view arg(argv[i]);
    if (arg == "--automation") automation = true;
    if (arg != "--automation" && !arg.starts_with(kPortFlag)) launch_args.emplace_back(arg);
    if (!arg.starts_with(kPortFlag)) continue;
    std::uint16_t port = 0;
    auto digits = arg.substr(kPortFlag.size());
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (error != std::errc() || end != digits.data() + digits.size()) {
      std::fprintf(stderr, "%s: not a port\n", argv[i]);
      return 2;
    }
    options.overlay_port = port;
  }
  options.launch_args = std::move(launch_args);
  return gantrove::app::run_with(
      [automation] {
        auto context = gantrove::config::build_app_context();
        context.automation = automation;
        return context;
      },
      options);
}
