// A scripted push server for tests (WebSocket over Beast, 127.0.0.1, plain or TLS with the test
// authority of fake_server.hpp), and scripted raw TCP peers for proxy tests. Every connection is
// served on its own thread by the test's script; everything stops with the server object.
#pragma once

#include "fake_server.hpp"
#include "wait.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace gantrove::test {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// One data message the client sent.
struct ClientMessage {
  bool binary = false;
  Bytes data;
  Clock::time_point at;
};

// The server's end of one upgraded connection, used by the script on the connection's thread.
class PushPeer {
 public:
  virtual ~PushPeer() = default;
  // The next data message; nothing when the client closed, the connection failed or `limit`
  // passed. Pongs that arrive meanwhile are recorded.
  virtual std::optional<ClientMessage> receive(std::chrono::milliseconds limit = kSoon) = 0;
  virtual bool send_binary(const Bytes& data) = 0;
  virtual bool send_text(std::string_view text) = 0;
  virtual bool ping(const Bytes& payload) = 0;
  virtual std::vector<Bytes> pongs() const = 0;
  // A Close frame, then the end of the connection.
  virtual void close() = 0;
  // The TCP connection ends without a Close frame.
  virtual void drop() = 0;
  // Reads and discards until the client goes away; false if it is still there after `limit`.
  virtual bool wait_gone(std::chrono::milliseconds limit) = 0;
};

// What the server does with one upgrade request.
struct PushAnswer {
  enum class Kind { Accept, Refuse, Silent };
  Kind kind = Kind::Accept;
  std::function<void(PushPeer&)> session;  // Accept: runs after the 101
  int status = 403;                        // Refuse: the answer's status and headers
  std::vector<std::pair<std::string, std::string>> headers;

  static PushAnswer accept(std::function<void(PushPeer&)> session);
  static PushAnswer refuse(int status, std::vector<std::pair<std::string, std::string>> headers = {});
  // Reads the request and never answers.
  static PushAnswer silent();
};

class FakePushServer {
 public:
  using Script = std::function<PushAnswer(const Request&)>;
  // Plain without `ca`, TLS with it.
  explicit FakePushServer(Script script, const TestCa* ca = nullptr);
  ~FakePushServer();
  FakePushServer(const FakePushServer&) = delete;
  FakePushServer& operator=(const FakePushServer&) = delete;

  // "ws://127.0.0.1:<port>" or "wss://..."
  std::string base_url() const;
  // The upgrade requests as received (the raw header lines in order).
  std::vector<Request> requests() const;
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds limit) const;
  std::uint16_t port() const;
  // Connections accepted so far (requests or not).
  int connections() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  Script script_;
  bool tls_ = false;
};

// A raw TCP peer for proxy tests.
class RawPeer {
 public:
  RawPeer(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}
  // Exactly n bytes; nothing when the connection ends first.
  std::optional<std::string> read_exactly(std::size_t n);
  // Up to and including the first CR LF CR LF; nothing when it ends first.
  std::optional<std::string> read_head();
  bool write(std::string_view bytes);
  // Connects to 127.0.0.1:`port` and copies bytes both ways until either side ends.
  void relay_to(std::uint16_t port);
  // Holds the connection open, reading nothing, until the server stops.
  void stay_silent();

 private:
  int fd_;
  const std::atomic<bool>& stopping_;
  std::string pending_;  // read past what a caller asked for
};

class FakeTcpServer {
 public:
  using Script = std::function<void(RawPeer&)>;
  explicit FakeTcpServer(Script script);
  ~FakeTcpServer();
  FakeTcpServer(const FakeTcpServer&) = delete;
  FakeTcpServer& operator=(const FakeTcpServer&) = delete;
  std::uint16_t port() const;
  int connections() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace gantrove::test
