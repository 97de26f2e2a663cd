/*
 * Runs loopback servers that tests script from the server side. Listener accepts on its own thread
 * and serves each connection on a further thread. FakePushServer optionally completes TLS, reads
 * one upgrade request, records it and asks the script for a PushAnswer. The answer can stay
 * silent, refuse with a raw HTTP status, or accept and hand a BeastPeer to the session, which
 * drives the WebSocket step by step on that connection's own io_context. FakeTcpServer instead
 * hands a RawPeer over the bare descriptor for byte-level scripts such as a tunnelling proxy.
 * Destructors stop the Listener, which joins every thread, so all scripts have returned once a
 * destructor finishes.
 */
#include "fake_push_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <stdexcept>

namespace gantrove::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ws = beast::websocket;
namespace ssl = asio::ssl;
using asio::ip::tcp;

namespace {

// A listening socket on 127.0.0.1 with a port of the system's choice.
int listen_loopback(std::uint16_t& port) {
  // The address keeps port zero, so bind lets the kernel choose the port. getsockname then reads
  // the chosen port back.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    throw std::runtime_error("fake server cannot listen");
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

// Accepts until stopped; each connection runs `serve` on its own thread and is closed here once
// `serve` returns. Shutting the descriptors down at the end unblocks every thread.
class Listener {
 public:
  // port_ is declared before fd_, so its zero initializer runs before listen_loopback writes the
  // real port into it.
  explicit Listener(std::function<void(int)> serve) : serve_(std::move(serve)), fd_(listen_loopback(port_)) {
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~Listener() { stop(); }
  void stop() {
    // Both the owning server's destructor and ~Listener call stop; the exchange lets only the
    // first call proceed.
    if (stopping_.exchange(true)) return;
    ::shutdown(fd_, SHUT_RDWR);
    // Shutting the listening socket down makes the blocked accept4 return, and the loop then sees
    // stopping_ and exits.
    acceptor_.join();
    {
      std::lock_guard g(mutex_);
      // This wakes workers blocked in reads on their connections so the joins below can finish.
      // Each descriptor is still closed by its own worker.
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : workers_) t.join();
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }
  const std::atomic<bool>& stopping() const { return stopping_; }
  int accepted() const { return accepted_.load(); }

 private:
  void accept_loop() {
    while (!stopping_) {
      int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      // A failed accept is retried; after stop's shutdown, the loop condition ends it.
      if (fd < 0) continue;
      std::lock_guard g(mutex_);
      // This is checked under the mutex, so no worker is added once stop has started shutting
      // connections and joining workers.
      if (stopping_) {
        ::close(fd);
        return;
      }
      ++accepted_;
      open_.push_back(fd);
      // The worker removes fd from open_ under the lock before closing it, so stop never shuts
      // down a number already closed.
      workers_.emplace_back([this, fd] {
        serve_(fd);
        std::lock_guard g(mutex_);
        std::erase(open_, fd);
        ::close(fd);
      });
    }
  }

  std::function<void(int)> serve_;
  std::uint16_t port_ = 0;
  int fd_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::mutex mutex_;
  std::vector<int> open_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

Bytes bytes_of(const beast::flat_buffer& b) {
  const auto* p = static_cast<const std::uint8_t*>(b.data().data());
  return Bytes(p, p + b.size());
}

// Only used for scripted refusals; any other status is sent with the phrase "Status".
const char* reason(int status) {
  switch (status) {
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

// The connection's own io_context runs on the connection's thread only, one step at a time, so
// a read can stay pending across calls while the script writes.
template <class Stream>
class BeastPeer final : public PushPeer {
 public:
  // pongs_ is guarded by mutex_, so pongs() can be read from a thread other than the one running
  // the context.
  BeastPeer(asio::io_context& io, Stream stream) : io_(io), ws_(std::move(stream)) {
    ws_.control_callback([this](ws::frame_type kind, beast::string_view payload) {
      if (kind == ws::frame_type::pong) {
        std::lock_guard g(mutex_);
        pongs_.emplace_back(payload.begin(), payload.end());
      }
    });
  }
  // Clears the callback so the stream, destroyed after this body, holds no handler capturing this.
  ~BeastPeer() override { ws_.control_callback(); }

  ws::stream<Stream>& socket() { return ws_; }

  // At most one read is pending at a time. If the deadline passes, the read stays pending and its
  // message is delivered by a later call, so nothing is lost between calls. Returns nullopt on
  // time-out or once the connection has failed.
  std::optional<ClientMessage> receive(std::chrono::milliseconds limit) override {
    const auto deadline = Clock::now() + limit;
    while (!got_ && !failed_ && Clock::now() < deadline) {
      if (!reading_) start_read();
      io_.run_one_until(deadline);
    }
    if (!got_) return std::nullopt;
    auto m = std::move(*got_);
    got_.reset();
    return m;
  }

  bool send_binary(const Bytes& data) override {
    ws_.binary(true);
    return run([&](auto done) { ws_.async_write(asio::buffer(data), done); });
  }

  bool send_text(std::string_view text) override {
    ws_.text(true);
    return run([&](auto done) { ws_.async_write(asio::buffer(text.data(), text.size()), done); });
  }

  bool ping(const Bytes& payload) override {
    ws::ping_data data(reinterpret_cast<const char*>(payload.data()), payload.size());
    // async_ping's handler takes only an error code, so it is adapted to run's two-argument form.
    return run([&](auto done) { ws_.async_ping(data, [done](beast::error_code ec) mutable { done(ec, 0); }); });
  }

  std::vector<Bytes> pongs() const override {
    std::lock_guard g(mutex_);
    return pongs_;
  }

  void close() override {
    // After the closing handshake, or its failure, the TCP socket is torn down anyway.
    run([&](auto done) { ws_.async_close(ws::close_code::normal, [done](beast::error_code ec) mutable { done(ec, 0); }); });
    drop();
  }

  void drop() override {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).close(ignored);
  }

  // Reads and discards whatever arrives until a read fails, meaning the client closed or reset, or
  // until the deadline. Returns whether the client is gone.
  bool wait_gone(std::chrono::milliseconds limit) override {
    const auto deadline = Clock::now() + limit;
    while (!failed_ && Clock::now() < deadline) {
      got_.reset();
      if (!reading_) start_read();
      io_.run_one_until(deadline);
    }
    return failed_;
  }

 private:
  // reading_ stops a second async_read from being started while one is outstanding.
  void start_read() {
    reading_ = true;
    ws_.async_read(buffer_, [this](beast::error_code ec, std::size_t) {
      reading_ = false;
      if (ec) {
        failed_ = true;
        return;
      }
      // The arrival time is taken when the handler runs, which tests use to time heartbeats and
      // room entry.
      got_ = ClientMessage{ws_.got_binary(), bytes_of(buffer_), Clock::now()};
      buffer_.clear();
    });
  }

  // Starts one operation and runs the context until it has completed (within kSoon).
  template <class Start>
  bool run(Start start) {
    // Returns true only if the operation completed within kSoon and without error.
    bool finished = false;
    beast::error_code result;
    start([&](beast::error_code ec, std::size_t) {
      finished = true;
      result = ec;
    });
    const auto deadline = Clock::now() + kSoon;
    while (!finished && Clock::now() < deadline) io_.run_one_until(deadline);
    return finished && !result;
  }

  asio::io_context& io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};  // keeps run_one waiting
  ws::stream<Stream> ws_;
  beast::flat_buffer buffer_;
  bool reading_ = false;
  bool failed_ = false;
  std::optional<ClientMessage> got_;
  mutable std::mutex mutex_;
  std::vector<Bytes> pongs_;
};

// Headers are kept in wire order with their original spelling, so tests can compare them exactly.
Request to_request(const beast::http::request<beast::http::empty_body>& req) {
  Request r;
  r.method = std::string(req.method_string());
  r.target = std::string(req.target());
  for (const auto& field : req) r.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  return r;
}

}  // namespace

PushAnswer PushAnswer::accept(std::function<void(PushPeer&)> session) {
  PushAnswer a;
  a.kind = Kind::Accept;
  a.session = std::move(session);
  return a;
}

PushAnswer PushAnswer::refuse(int status, std::vector<std::pair<std::string, std::string>> headers) {
  PushAnswer a;
  a.kind = Kind::Refuse;
  a.status = status;
  a.headers = std::move(headers);
  return a;
}

PushAnswer PushAnswer::silent() {
  PushAnswer a;
  a.kind = Kind::Silent;
  return a;
}

struct FakePushServer::Impl {
  std::optional<ssl::context> tls;
  mutable std::mutex mutex;
  mutable std::condition_variable arrived;
  std::vector<Request> requests;
  std::unique_ptr<Listener> listener;

  // A failed request read ends the connection unrecorded. The request is stored and waiters are
  // notified before the script runs, so wait_for_requests sees it even if the script then blocks.
  template <class Stream>
  void answer(asio::io_context& io, Stream stream, const Script& script, const std::atomic<bool>& stopping) {
    beast::flat_buffer buffer;
    beast::http::request<beast::http::empty_body> req;
    beast::error_code ec;
    beast::http::read(stream, buffer, req, ec);
    if (ec) return;
    Request request = to_request(req);
    {
      std::lock_guard g(mutex);
      requests.push_back(request);
    }
    arrived.notify_all();
    PushAnswer answer = script(request);
    switch (answer.kind) {
      // Holds the connection open without replying, checking every 10 ms until the listener stops.
      case PushAnswer::Kind::Silent:
        while (!stopping) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return;
      case PushAnswer::Kind::Refuse: {
        // Written as raw text so the scripted header names go out exactly as given, with an empty
        // body and Connection: close.
        std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason(answer.status) + "\r\n";
        for (const auto& [n, v] : answer.headers) out += n + ": " + v + "\r\n";
        out += "Content-Length: 0\r\nConnection: close\r\n\r\n";
        asio::write(stream, asio::buffer(out), ec);
        return;
      }
      case PushAnswer::Kind::Accept: {
        // The upgrade reuses the request already read. After the session, drop ends the socket, so
        // the client sees the end even if the session never closed.
        BeastPeer<Stream> peer(io, std::move(stream));
        peer.socket().accept(req, ec);
        if (ec) return;
        answer.session(peer);
        peer.drop();
        return;
      }
    }
  }
};

// impl_->tls adopts a reference to the CA's server context, so one reference is added first to
// leave the CA's own intact.
FakePushServer::FakePushServer(Script script, const TestCa* ca)
    : impl_(std::make_unique<Impl>()), script_(std::move(script)), tls_(ca != nullptr) {
  if (ca) {
    SSL_CTX_up_ref(ca->server_context());
    impl_->tls.emplace(ca->server_context());
  }
  // The listener is created last because it starts accepting at once and its workers use tls and
  // script_.
  impl_->listener = std::make_unique<Listener>([this](int fd) {
    asio::io_context io;
    tcp::socket socket(io);
    // The listener closes fd after serve returns, and the asio socket closes its own descriptor,
    // so the socket gets a duplicate.
    socket.assign(tcp::v4(), ::fcntl(fd, F_DUPFD_CLOEXEC, 0));  // the listener keeps and closes `fd`
    if (impl_->tls) {
      ssl::stream<tcp::socket> stream(std::move(socket), *impl_->tls);
      beast::error_code ec;
      // A failed TLS handshake ends the connection before any request is read or recorded.
      stream.handshake(ssl::stream_base::server, ec);
      if (!ec) impl_->answer(io, std::move(stream), script_, impl_->listener->stopping());
    } else {
      impl_->answer(io, std::move(socket), script_, impl_->listener->stopping());
    }
  });
}

// Stopping here, before script_ and impl_ are destroyed, lets worker threads finish while the
// state they use still exists.
FakePushServer::~FakePushServer() { impl_->listener->stop(); }

std::uint16_t FakePushServer::port() const { return impl_->listener->port(); }
int FakePushServer::connections() const { return impl_->listener->accepted(); }

std::string FakePushServer::base_url() const {
  return std::string(tls_ ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port());
}

std::vector<Request> FakePushServer::requests() const {
  std::lock_guard g(impl_->mutex);
  return impl_->requests;
}

// The predicate form also returns at once if n requests are already recorded.
bool FakePushServer::wait_for_requests(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock g(impl_->mutex);
  return impl_->arrived.wait_for(g, limit, [&] { return impl_->requests.size() >= n; });
}

// ---- raw peers ----------------------------------------------------------------------------------

std::optional<std::string> RawPeer::read_exactly(std::size_t n) {
  // Surplus bytes stay in pending_ for the next read; returns nullopt if the peer closes or recv
  // fails first.
  char buf[4096];
  while (pending_.size() < n) {
    ssize_t got = ::recv(fd_, buf, sizeof buf, 0);
    if (got <= 0) return std::nullopt;
    pending_.append(buf, static_cast<std::size_t>(got));
  }
  std::string out = pending_.substr(0, n);
  pending_.erase(0, n);
  return out;
}

// Returns the head including its blank line; any bytes after it stay in pending_.
std::optional<std::string> RawPeer::read_head() {
  char buf[4096];
  std::size_t end;
  while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
    ssize_t got = ::recv(fd_, buf, sizeof buf, 0);
    if (got <= 0) return std::nullopt;
    pending_.append(buf, static_cast<std::size_t>(got));
  }
  std::string out = pending_.substr(0, end + 4);
  pending_.erase(0, end + 4);
  return out;
}

bool RawPeer::write(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE; the loop covers
    // partial sends.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Bytes read past the head are forwarded first. Both directions are then copied, with a 50 ms poll
// so stopping_ is noticed.
void RawPeer::relay_to(std::uint16_t port) {
  int target = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (target < 0 || ::connect(target, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (target >= 0) ::close(target);
    return;
  }
  if (!pending_.empty()) {
    ::send(target, pending_.data(), pending_.size(), MSG_NOSIGNAL);
    pending_.clear();
  }
  char buf[16384];
  while (!stopping_) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {target, POLLIN, 0}};
    if (::poll(fds, 2, 50) <= 0) continue;
    bool ended = false;
    for (int i = 0; i < 2 && !ended; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
      // A send shorter than the read counts as the end of the relay; it is not retried.
      ended = n <= 0 || ::send(fds[1 - i].fd, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n;
    }
    if (ended) break;
  }
  ::close(target);
}

// Returns only when the listener stops.
void RawPeer::stay_silent() {
  while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

struct FakeTcpServer::Impl {
  Script script;
  std::unique_ptr<Listener> listener;
};

FakeTcpServer::FakeTcpServer(Script script) : impl_(std::make_unique<Impl>()) {
  impl_->script = std::move(script);
  impl_->listener = std::make_unique<Listener>([this](int fd) {
    // The peer shares the listener's stop flag, so stay_silent and relay_to return when the server
    // stops.
    RawPeer peer(fd, impl_->listener->stopping());
    impl_->script(peer);
  });
}

// As with FakePushServer, this stops before script is destroyed.
FakeTcpServer::~FakeTcpServer() { impl_->listener->stop(); }
std::uint16_t FakeTcpServer::port() const { return impl_->listener->port(); }
int FakeTcpServer::connections() const { return impl_->listener->accepted(); }

}  // namespace gantrove::test
