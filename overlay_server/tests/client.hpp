// Loopback clients of the local overlay server and a server started on a free port, shared by
// the server's tests, the load tests and the broadcast benchmark.
#pragma once

#include "overlay_server/server.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace gantrove::overlay::testing {

inline std::filesystem::path unique_temp(const std::string& stem) {
  static int counter = 0;
  return std::filesystem::temp_directory_path() /
         (stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
}

// The upload origins the tests give their servers.
inline const std::vector<std::string> kTestUploadOrigins = {
    "gantrove-app://localhost", "http://localhost:1420", "http://127.0.0.1:1420"};

inline OverlayServerOptions test_options(ClientPace pace = {}) {
  return OverlayServerOptions{0, kTestUploadOrigins, pace, std::nullopt};
}

// A server with its own state and a store directory that does not exist yet.
struct TestServer {
  explicit TestServer(OverlayServerOptions options = test_options(),
                      std::filesystem::path store = unique_temp("gantrove-test-store"))
      : state(std::make_shared<OverlayServerState>(store)), store_dir(std::move(store)) {
    start_overlay_server_on(state, std::move(options));
    port = state->port.lock()->value_or(0);
  }
  ~TestServer() {
    std::error_code ignored;
    std::filesystem::remove_all(store_dir, ignored);
  }
  std::size_t client_count() { return state->clients.lock()->size(); }

  OverlayServerHandle state;
  std::filesystem::path store_dir;
  std::uint16_t port = 0;
};

// Connects to 127.0.0.1:`port`; -1 when that fails. A receive buffer, when given, is set before
// connecting, so the connection's window is small from the start.
inline int connect_to(std::uint16_t port, int receive_buffer = 0) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (receive_buffer) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

inline bool send_text(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The Host header line a browser sends for the server's URLs.
inline std::string host_line(std::uint16_t port) { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }

// `request` with the Host header line after its request line, as a browser sends it; a request
// that already names a Host, or has no complete request line, is left as it is.
inline std::string with_host(std::string request, std::uint16_t port) {
  auto line_end = request.find('\n');
  if (line_end == std::string::npos || request.find("\r\nHost:") != std::string::npos) return request;
  return request.insert(line_end + 1, host_line(port));
}

// The request of an event stream, "/events" with `query` (none when empty).
inline std::string stream_request(std::uint16_t port, const std::string& query) {
  std::string target = query.empty() ? "/events" : "/events?" + query;
  return "GET " + target + " HTTP/1.1\r\n" + host_line(port) + "Accept: text/event-stream\r\n\r\n";
}

// Reads until the peer closes, `limit` bytes have come, or nothing arrives for `idle`.
inline std::string read_from(int fd, std::size_t limit = std::string::npos,
                             std::chrono::milliseconds idle = std::chrono::seconds(10)) {
  std::string out;
  char buf[65536];
  while (out.size() < limit) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(idle.count())) <= 0) break;
    ssize_t n = ::recv(fd, buf, std::min(sizeof buf, limit - out.size()), 0);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// One exchange of exactly these bytes: sends `bytes`, ends the writing side, reads the whole reply.
inline std::string raw_round_trip(std::uint16_t port, std::string_view bytes, bool end_writing = true) {
  int fd = connect_to(port);
  if (fd < 0) return "<no connection>";
  send_text(fd, bytes);
  if (end_writing) ::shutdown(fd, SHUT_WR);
  std::string reply = read_from(fd);
  ::close(fd);
  return reply;
}

// One request as a browser sends it, with the Host header (see `with_host`).
inline std::string round_trip(std::uint16_t port, std::string_view request, bool end_writing = true) {
  return raw_round_trip(port, with_host(std::string(request), port), end_writing);
}

struct Reply {
  std::string status;  // "404 Not Found"
  std::string head;
  std::string body;
};

inline Reply parse_reply(const std::string& raw) {
  Reply r;
  auto end = raw.find("\r\n\r\n");
  if (end == std::string::npos || !raw.starts_with("HTTP/1.1 ")) return r;
  r.head = raw.substr(0, end + 4);
  r.status = raw.substr(9, raw.find("\r\n") - 9);
  r.body = raw.substr(end + 4);
  return r;
}

}  // namespace gantrove::overlay::testing
