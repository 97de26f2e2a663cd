// Test-only executable: the application as shipped (run function, configuration and front end)
// that WebKitWebDriver may drive, but only when its own command line says --automation. Built
// with the tests, never installed; the shipped executable cannot be automated.
//
// It adds test hooks the shipped executable has not: the command "test_emit_live" (scripted LIVE
// events through the host's event path), the overlay server on a free port or on the one
// --overlay-port=N names (so tests run beside a running copy), with --live-probe a page probe that
// times the LIVE listener, with --command-probe a log of the page's keystroke calls and marks
// (command_probe.hpp), and a front end whose speech model comes from a stand-in hub on the
// loopback address, with --fake-tiktok a LIVE room of a stand-in TikTok on loopback, and with
// --update-address=URL the updater configured as a release is, with that manifest address and a
// key nothing is signed with. Its own flags are not part of the launch's arguments:
// `--automation <link>` is a launch with that link.
#include "app/run.hpp"
#include "config/app_context.hpp"
#include "command_probe.hpp"
#include "live_emitter.hpp"

#ifdef GANTROVE_FAKE_TIKTOK
#include "fake_room.hpp"
#endif

#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A minisign public key in the form a build is given (base64 of the key file); no package is
// signed with it, so a configured window test can check for updates but never install one.
constexpr std::string_view kUnusedUpdateKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IHdpbmRvdyB0ZXN0cyBrZXkKUldRQkFnTUVCUVlIQ0NBaElpTWtKU1luS0NrcUt5d3RMaTh3TVRJek5EVTJOemc1T2pzOFBUNC8K";

int main(int argc, char** argv) {
  bool automation = false;
  bool probe = false;
  bool fake_tiktok = false;
  bool command_log = false;
  gantrove::app::TestHooks hooks;
  hooks.overlay_port = 0;
  std::vector<std::string> launch_args = {argv[0]};
  std::optional<std::string> update_address;
  constexpr std::string_view kPortFlag = "--overlay-port=";
  constexpr std::string_view kUpdateFlag = "--update-address=";
  for (int i = 1; i < argc; ++i) {
    std::string_view arg(argv[i]);
    if (arg == "--automation") automation = true;
    if (arg == "--live-probe") probe = true;
    if (arg == "--fake-tiktok") fake_tiktok = true;
    if (arg == "--command-probe") command_log = true;
    if (arg.starts_with(kUpdateFlag)) update_address = std::string(arg.substr(kUpdateFlag.size()));
    bool own_flag = arg == "--automation" || arg == "--live-probe" || arg == "--fake-tiktok" ||
                    arg == "--command-probe" || arg.starts_with(kPortFlag) || arg.starts_with(kUpdateFlag);
    if (!own_flag) launch_args.emplace_back(arg);
    if (!arg.starts_with(kPortFlag)) continue;
    std::uint16_t port = 0;
    auto digits = arg.substr(kPortFlag.size());
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (error != std::errc() || end != digits.data() + digits.size()) {
      std::fprintf(stderr, "%s: not a port\n", argv[i]);
      return 2;
    }
    hooks.overlay_port = port;
  }
  hooks.launch_args = std::move(launch_args);
  std::shared_ptr<void> room;
  if (fake_tiktok) {
#ifdef GANTROVE_FAKE_TIKTOK
    room = gantrove::app::testing::fake_tiktok_room();
#else
    std::fprintf(stderr, "--fake-tiktok: this build has no test seams in the LIVE client\n");
    return 2;
#endif
  }
  hooks.commands = gantrove::app::testing::live_emitter();
  if (command_log)
    hooks.commands = [probe = gantrove::app::testing::command_probe(), emitter = std::move(hooks.commands)](
                         gantrove::desktop::Invocation& inv) { return probe(inv) || emitter(inv); };
  if (probe) hooks.plugins.push_back(gantrove::app::testing::live_probe_plugin());
  return gantrove::app::run_with(
      [automation, update_address] {
        auto context = gantrove::config::build_app_context();
        context.automation = automation;
        if (update_address) {
          context.plugin_settings["updater"]["endpoints"] = gantrove::desktop::Json::array({*update_address});
          context.plugin_settings["updater"]["pubkey"] = std::string(kUnusedUpdateKey);
        }
        return context;
      },
      std::move(hooks));
}
