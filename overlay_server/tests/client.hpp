// A raw loopback client and a server started on a free port, for the server's tests.
#pragma once

#include "overlay_server/server.hpp"

#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace gantrove::overlay::testing {

inline std::filesystem::path unique_temp(const std::string& stem) {
  static int counter = 0;
  return std::filesystem::temp_directory_path() /
         (stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
}

// A server with its own state and a store directory that does not exist yet.
struct TestServer {
  explicit TestServer(std::filesystem::path store = unique_temp("gantrove-test-store"))
      : state(std::make_shared<OverlayServerState>(store)), store_dir(std::move(store)) {
    start_overlay_server_on(state, 0);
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

inline int connect_to(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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

// One request: sends `request`, ends the writing side, reads the whole reply.
inline std::string round_trip(std::uint16_t port, std::string_view request, bool end_writing = true) {
  int fd = connect_to(port);
  if (fd < 0) return "<no connection>";
  send_text(fd, request);
  if (end_writing) ::shutdown(fd, SHUT_WR);
  std::string reply = read_from(fd);
  ::close(fd);
  return reply;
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
