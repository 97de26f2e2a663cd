// A scripted HTTP/1.1 server for tests, on 127.0.0.1 with a port of the system's choice, plain
// or TLS with a certificate authority made up for the test run.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace gantrove::test {

struct Request {
  std::string method;
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
  std::string body;  // as long as its Content-Length says
  int connection = 0;  // which connection carried it: 1 for the first the server accepted, and so on

  // The value of the one header of this name (any case); nothing when absent.
  std::optional<std::string> header(std::string_view name) const;
  std::size_t count(std::string_view name) const;
  // The value of a query key; nothing when absent.
  std::optional<std::string> query(std::string_view key) const;
  // The query keys in the order sent.
  std::vector<std::string> query_keys() const;
  std::string path() const;
};

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Length is added
  std::string body;
  // Content-Length: the body's size by default, this value instead when set; none at all (the body
  // then ends when the connection closes) when `declare_length` is false.
  bool declare_length = true;
  std::optional<std::uint64_t> declared_length;
  // Sends the body in pieces of this size with a pause before each (0: all at once).
  std::size_t piece_size = 0;
  std::chrono::milliseconds piece_pause{0};
  // Never answers; keeps the connection until the client closes it or the server stops.
  bool hang = false;
  // Sends the head and `body`, then holds the connection as `hang` does: with a declared length
  // beyond the body, or none, the body never ends.
  bool hold_after_head = false;
  // Keeps the connection open for the client's next request (the answer needs a declared length).
  bool keep_alive = false;

  static Response json(std::string body, int status = 200);
  static Response redirect(std::string location, int status = 302);
};

// A certificate authority and a server certificate for 127.0.0.1 and localhost, made on the spot.
class TestCa {
 public:
  TestCa();
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;
  const std::string& ca_file() const { return ca_file_; }  // PEM of the authority
  SSL_CTX* server_context() const { return ctx_; }

 private:
  std::string ca_file_;
  SSL_CTX* ctx_ = nullptr;
};

// A port on 127.0.0.1 where nothing listens, for as long as the object lives. The port stays bound
// without listening, so no other program can take it meanwhile, and every connection to it is
// refused at once.
class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

class FakeServer {
 public:
  using Script = std::function<Response(const Request&)>;
  // Plain HTTP without `ca`, TLS with it.
  explicit FakeServer(Script script, const TestCa* ca = nullptr);
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>/" or "https://..."
  std::string base_url() const;
  std::vector<Request> requests() const;
  // Connections that the client closed while the server was holding them (hang).
  int hung_connections_closed_by_client() const { return closed_by_client_.load(); }
  // Answers sent in pieces whose client went away before the last piece.
  int bodies_cut_short() const { return bodies_cut_short_.load(); }
  // Blocks until `n` requests have arrived or `limit` has passed; true when they did.
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds limit) const;

 private:
  void accept_loop();
  void serve(int fd, int connection);
  // Holds a connection until the client closes it or the server stops.
  void hold(int fd, SSL* ssl);

  Script script_;
  SSL_CTX* tls_ = nullptr;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> closed_by_client_{0};
  std::atomic<int> bodies_cut_short_{0};
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<Request> requests_;
  std::vector<int> open_fds_;
  int connections_ = 0;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace gantrove::test
