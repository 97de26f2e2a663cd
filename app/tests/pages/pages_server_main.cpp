// Test-only: the real overlay server with the publish command's broadcast, driven from standard
// input, for the tests of the OBS pages in Chromium. Never installed.
//
//   overlay_pages_server --port=N --media=DIR
//
// Binds 127.0.0.1:N (0: any free port) and writes "port N" once listening. Then every line of
// standard input is one overlay event as JSON; each gets one answer line: "ok <count>" (the
// streams that took it) or "error <sentence>". End of input ends the process, so a test restarts
// the server on the same port by starting it again.
#include "app/overlay_event.hpp"
#include "overlay_server/server.hpp"

#include <charconv>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

using namespace gantrove;

namespace {

std::optional<std::uint16_t> parse_port(std::string_view digits) {
  std::uint16_t port = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return port;
}

std::string answer(overlay::OverlayServerState& state, const std::string& line) {
  auto event = desktop::Json::parse(line, nullptr, false);
  if (event.is_discarded()) return "error not JSON";
  auto taken = app::broadcast_overlay_event(state, event);
  return taken ? "ok " + std::to_string(*taken) : "error " + taken.error();
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::uint16_t> port;
  std::string media;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg(argv[i]);
    if (arg.starts_with("--port=")) port = parse_port(arg.substr(7));
    if (arg.starts_with("--media=")) media = arg.substr(8);
  }
  if (!port || media.empty()) {
    std::fprintf(stderr, "usage: overlay_pages_server --port=N --media=DIR\n");
    return 2;
  }
  auto state = std::make_shared<overlay::OverlayServerState>(media);
  overlay::start_overlay_server_on(state, {.port = *port, .upload_origins = {}, .pace = {}, .bounds = {}});
  auto bound = *state->port.lock();
  if (!bound) return 1;  // the server wrote why
  std::cout << "port " << *bound << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    if (!line.empty()) std::cout << answer(*state, line) << std::endl;
  }
  return 0;
}
