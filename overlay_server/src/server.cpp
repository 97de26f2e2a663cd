#include "overlay_server/server.hpp"

#include "internal.hpp"
#include "overlay_server/media.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace gantrove::overlay {
namespace {

using namespace detail;

void report_start_failure(int error) {
  std::fprintf(stderr, "Could not start Gantrove's local overlay server: %s\n", std::strerror(error));
  std::fflush(stderr);
}

void set_timeout(int fd, int option, int ms) {
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);  // a failure leaves reads unbounded only
}

// A web page can reach this server under a name of its own that resolves to 127.0.0.1 (DNS
// rebinding) and then read the event stream and the stored media as if same-origin; its requests
// carry that name as Host. So only the two names the application hands out are answered, with
// the bound port. A request without Host is refused too: HTTP/1.1 requires it, and OBS and the
// application's window always send it.
bool host_allowed(std::string_view host, std::uint16_t port) {
  std::string suffix = ":" + std::to_string(port);
  return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
}

void handle_overlay_connection(Fd fd, const ServerSettings& settings, const OverlayServerHandle& state) {
  set_timeout(fd.get(), SO_SNDTIMEO, kSendTimeoutMs);
  RequestReader reader(fd.get());  // sets the receive time-out itself
  reader.set_deadline(Clock::now() + settings.pace.head_deadline);
  Request request;
  switch (read_request_head(reader, request)) {
    case HeadResult::Drop: return;
    case HeadResult::TooLarge:
      write_http_response(std::move(fd), "431 Request Header Fields Too Large", "text/plain",
                          "Overlay source URL is too large");
      return;
    case HeadResult::Ok: break;
  }
  if (!host_allowed(request.host, settings.port))
    return write_http_response(std::move(fd), "403 Forbidden", "text/plain", "Forbidden");

  const std::string& path = request.path;
  if (request.method == "GET") {
    if (path == "/events") return serve_events(std::move(fd), request.query, state, *settings.streams);
    if (path == "/overlay")
      return write_http_response(std::move(fd), "200 OK", "text/html; charset=utf-8", overlay_page());
    if (path == "/sound-output")
      return write_http_response(std::move(fd), "200 OK", "text/html; charset=utf-8", sound_output_page());
    if (path == "/test-sound.wav")
      return write_http_response(std::move(fd), "200 OK", "audio/wav", test_tone_wav());
    if (path.starts_with("/audio/")) return serve_download(std::move(fd), request, state);
    return write_http_response(std::move(fd), "404 Not Found", "text/plain", "Not found");
  }
  if (request.method == "POST") {
    if (path.starts_with("/cache-audio/")) return serve_upload(std::move(fd), reader, request, settings, state);
    return write_http_response(std::move(fd), "404 Not Found", "text/plain", "Not found");
  }
  write_http_response(std::move(fd), "405 Method Not Allowed", "text/plain", "GET only");
}

void accept_overlay_connections(Fd listener, std::shared_ptr<const ServerSettings> settings,
                                OverlayServerHandle state) {
  for (;;) {
    int client = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      // Out of descriptors or buffers: the pending connection stays queued, so waiting briefly
      // keeps the loop from spinning until something is released.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    auto socket = std::make_shared<Fd>(client);
    // Past the bound the connection is closed here, at once; within it, the slot goes with the
    // thread's closure, which is also released when the thread cannot start.
    auto slot = std::make_shared<SlotHold>(*settings->connections);
    if (!*slot) continue;
    spawn_thread("gantrove-ovcli", [socket, slot, settings, state] {
      handle_overlay_connection(std::move(*socket), *settings, state);
    });
    // When the thread could not start, the closure was released and the socket with it.
  }
}

}  // namespace

void start_overlay_server_on(OverlayServerHandle state, OverlayServerOptions options) {
  Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener) return report_start_failure(errno);
  int on = 1;
  ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(options.port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener.get(), 128) != 0)
    return report_start_failure(errno);

  std::optional<std::uint16_t> bound;
  socklen_t len = sizeof addr;
  if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    bound = ntohs(addr.sin_port);

  ConnectionBounds bounds = options.bounds ? *options.bounds : connection_bounds(process_room());
  auto settings = std::make_shared<const ServerSettings>(
      ServerSettings{bound.value_or(options.port), std::move(options.upload_origins), options.pace,
                     std::make_shared<Slots>(bounds.connections), std::make_shared<Slots>(bounds.streams)});
  auto owned = std::make_shared<Fd>(std::move(listener));
  if (!spawn_thread("gantrove-ovsrv", [owned, settings, state] {
        accept_overlay_connections(std::move(*owned), settings, state);
      })) {
    // The listener was released with the closure: a server that cannot accept is not running.
    return report_start_failure(errno);
  }
  if (bound) {
    auto record = state->port.lock();
    if (!record.poisoned()) *record = bound;
  }
}

void start_overlay_server(OverlayServerHandle state, std::span<const std::string_view> upload_origins) {
  OverlayServerOptions options;
  options.upload_origins.assign(upload_origins.begin(), upload_origins.end());
  start_overlay_server_on(std::move(state), std::move(options));
}

std::expected<std::uint64_t, std::string> raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::unexpected(std::string(std::strerror(errno)));
  if (limit.rlim_cur != limit.rlim_max) {
    rlimit raised{limit.rlim_max, limit.rlim_max};
    if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) return std::unexpected(std::string(std::strerror(errno)));
  }
  return static_cast<std::uint64_t>(limit.rlim_max);
}

}  // namespace gantrove::overlay
