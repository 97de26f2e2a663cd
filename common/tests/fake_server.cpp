#include "fake_server.hpp"

#include "common/text.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace gantrove::test {
namespace {

void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509* make_cert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuer_key, long serial) {
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer ? issuer : cert;
  if (!issuer) {
    add_ext(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_ext(cert, signer, NID_subject_key_identifier, "hash");
  } else {
    add_ext(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(cert, signer, NID_key_usage, "critical,digitalSignature");
    add_ext(cert, signer, NID_ext_key_usage, "serverAuth");
    add_ext(cert, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    add_ext(cert, signer, NID_authority_key_identifier, "keyid");
  }
  X509_sign(cert, issuer_key, EVP_sha256());
  return cert;
}

bool send_all(int fd, SSL* ssl, std::string_view data) {
  while (!data.empty()) {
    int n = ssl ? SSL_write(ssl, data.data(), static_cast<int>(data.size()))
                : static_cast<int>(::send(fd, data.data(), data.size(), MSG_NOSIGNAL));
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

int receive(int fd, SSL* ssl, char* buf, int size) {
  return ssl ? SSL_read(ssl, buf, size) : static_cast<int>(::recv(fd, buf, static_cast<std::size_t>(size), 0));
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

// The request body after the head, as long as Content-Length says (capped at 64 MiB).
bool read_body(int fd, SSL* ssl, const std::string& received, Request& request) {
  auto length_text = request.header("Content-Length");
  if (!length_text) return true;
  const std::size_t length = std::min<std::size_t>(std::stoull(*length_text), 64u << 20);
  request.body = received.substr(received.find("\r\n\r\n") + 4);
  char buf[65536];
  while (request.body.size() < length) {
    int n = receive(fd, ssl, buf, sizeof buf);
    if (n <= 0) return false;
    request.body.append(buf, static_cast<std::size_t>(n));
  }
  request.body.resize(length);
  return true;
}

}  // namespace

std::optional<std::string> Request::header(std::string_view name) const {
  const std::string key = text::ascii_lower(name);
  for (const auto& [n, v] : headers) {
    if (text::ascii_lower(n) == key) return v;
  }
  return std::nullopt;
}

std::size_t Request::count(std::string_view name) const {
  const std::string key = text::ascii_lower(name);
  std::size_t n = 0;
  for (const auto& h : headers) n += text::ascii_lower(h.first) == key;
  return n;
}

std::string Request::path() const { return target.substr(0, target.find('?')); }

std::vector<std::string> Request::query_keys() const {
  std::vector<std::string> keys;
  auto q = target.find('?');
  if (q == std::string::npos) return keys;
  std::string_view rest = std::string_view(target).substr(q + 1);
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    keys.emplace_back(pair.substr(0, pair.find('=')));
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return keys;
}

std::optional<std::string> Request::query(std::string_view key) const {
  auto q = target.find('?');
  if (q == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(target).substr(q + 1);
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    auto eq = pair.find('=');
    if (pair.substr(0, eq) == key) {
      return eq == std::string_view::npos ? std::string() : std::string(pair.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

Response Response::json(std::string body, int status) {
  Response r;
  r.status = status;
  r.headers.push_back({"Content-Type", "application/json"});
  r.body = std::move(body);
  return r;
}

Response Response::redirect(std::string location, int status) {
  Response r;
  r.status = status;
  r.headers.push_back({"Location", std::move(location)});
  return r;
}

TestCa::TestCa() {
  EVP_PKEY* ca_key = EVP_EC_gen("P-256");
  EVP_PKEY* leaf_key = EVP_EC_gen("P-256");
  if (!ca_key || !leaf_key) throw std::runtime_error("key generation");
  X509* ca = make_cert(ca_key, "Gantrove Test CA", nullptr, ca_key, 1);
  X509* leaf = make_cert(leaf_key, "127.0.0.1", ca, ca_key, 2);

  char path[] = "/tmp/gantrove-test-ca-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) throw std::runtime_error("temporary file");
  FILE* f = fdopen(fd, "w");
  PEM_write_X509(f, ca);
  fclose(f);
  ca_file_ = path;

  ctx_ = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(ctx_, leaf);
  SSL_CTX_use_PrivateKey(ctx_, leaf_key);
  X509_free(ca);
  X509_free(leaf);
  EVP_PKEY_free(ca_key);
  EVP_PKEY_free(leaf_key);
}

TestCa::~TestCa() {
  SSL_CTX_free(ctx_);
  std::remove(ca_file_.c_str());
}

ClosedPort::ClosedPort() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("cannot hold a closed port");
  }
  port_ = ntohs(addr.sin_port);
}

ClosedPort::~ClosedPort() { ::close(fd_); }

FakeServer::FakeServer(Script script, const TestCa* ca)
    : script_(std::move(script)), tls_(ca ? ca->server_context() : nullptr) {
  // OpenSSL writes without MSG_NOSIGNAL: a client that stops reading early (a body over its
  // limit) must not end the test process.
  std::signal(SIGPIPE, SIG_IGN);
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 64) != 0) {
    throw std::runtime_error("fake server cannot listen");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

FakeServer::~FakeServer() {
  stopping_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  acceptor_.join();
  {
    std::lock_guard g(mutex_);
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& t : workers_) t.join();
  ::close(listen_fd_);
}

std::string FakeServer::base_url() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + "/";
}

std::vector<Request> FakeServer::requests() const {
  std::lock_guard g(mutex_);
  return requests_;
}

bool FakeServer::wait_for_requests(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock g(mutex_);
  return arrived_.wait_for(g, limit, [&] { return requests_.size() >= n; });
}

void FakeServer::accept_loop() {
  while (!stopping_) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) return;
      continue;
    }
    std::lock_guard g(mutex_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    open_fds_.push_back(fd);
    workers_.emplace_back([this, fd, connection = ++connections_] { serve(fd, connection); });
  }
}

void FakeServer::hold(int fd, SSL* ssl) {
  char buf[4096];
  while (!stopping_) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) {
      int n = receive(fd, ssl, buf, sizeof buf);
      if (n <= 0) {
        if (!stopping_) ++closed_by_client_;
        break;
      }
    }
  }
}

void FakeServer::serve(int fd, int connection) {
  timeval tv{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  SSL* ssl = nullptr;
  auto finish = [&] {
    if (ssl) SSL_free(ssl);
    std::lock_guard g(mutex_);
    std::erase(open_fds_, fd);
    ::close(fd);
  };
  if (tls_) {
    ssl = SSL_new(tls_);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
      ERR_clear_error();
      finish();
      return;
    }
  }
  // One request after another while the answers keep the connection alive.
  for (bool again = true; again;) {
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      int n = receive(fd, ssl, buf, sizeof buf);
      if (n <= 0) {
        finish();
        return;
      }
      head.append(buf, static_cast<std::size_t>(n));
    }
    Request request;
    request.connection = connection;
    {
      std::string_view rest(head);
      auto line_end = rest.find("\r\n");
      std::string_view line = rest.substr(0, line_end);
      auto sp1 = line.find(' '), sp2 = line.rfind(' ');
      request.method = std::string(line.substr(0, sp1));
      request.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
      rest.remove_prefix(line_end + 2);
      while (!rest.starts_with("\r\n")) {
        auto end = rest.find("\r\n");
        std::string_view h = rest.substr(0, end);
        auto colon = h.find(':');
        std::string_view value = h.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        request.headers.emplace_back(std::string(h.substr(0, colon)), std::string(value));
        rest.remove_prefix(end + 2);
      }
    }
    if (!read_body(fd, ssl, head, request)) {
      finish();
      return;
    }
    {
      std::lock_guard g(mutex_);
      requests_.push_back(request);
    }
    arrived_.notify_all();

    Response response = script_(request);
    if (response.hang) {
      hold(fd, ssl);
      finish();
      return;
    }
    again = response.keep_alive && !response.hold_after_head;
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
    for (const auto& [n, v] : response.headers) out += n + ": " + v + "\r\n";
    if (response.declare_length) {
      out += "Content-Length: " + std::to_string(response.declared_length.value_or(response.body.size())) + "\r\n";
    }
    out += again ? "\r\n" : "Connection: close\r\n\r\n";
    bool ok = send_all(fd, ssl, out);
    if (ok && response.hold_after_head) {
      send_all(fd, ssl, response.body);
      hold(fd, ssl);
      finish();
      return;
    }
    if (ok && response.piece_size == 0) {
      ok = send_all(fd, ssl, response.body);
    } else {
      std::string_view body = response.body;
      while (ok && !body.empty() && !stopping_) {
        std::this_thread::sleep_for(response.piece_pause);
        std::string_view piece = body.substr(0, response.piece_size);
        ok = send_all(fd, ssl, piece);
        body.remove_prefix(piece.size());
      }
      if (!ok) ++bodies_cut_short_;
    }
    again = again && ok && !stopping_;
  }
  if (ssl) SSL_shutdown(ssl);
  finish();
}

}  // namespace gantrove::test
