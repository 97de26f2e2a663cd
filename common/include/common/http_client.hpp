// HTTP(S) GET through libcurl on a thread of its own, awaited from the async runtime. Every request
// has its own easy handle, no cookie engine and no automatic decompression; connections are kept
// only within a `Client` the request names. The answer's head is judged before its body is read
// (status, then declared length); redirects are followed here, hop by hop, under the request's
// rule. Aborting the awaiting task stops the transfer promptly.
#pragma once

#include "common/url.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gantrove::http_client {

struct Header {
  std::string name;
  std::string value;
};

struct RedirectRule {
  unsigned max_follow = 10;
  // A redirect beyond `max_follow`, or one that `allow` refuses: true fails the request, false
  // takes the redirect reply itself (status and body) as the answer.
  bool fail_when_not_followed = true;
  // Which targets may be followed; empty: any http or https address.
  std::function<bool(const Url&)> allow;
};

// Requests made through one client share its kept-alive connections: one that follows another to
// the same server goes over the connection the first one left open. Requests at the same time
// each use connections of their own. Safe to share between threads.
class Client {
 public:
  Client();
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  struct Pool;  // the idle connections (http_client.cpp)
  Pool& pool() { return *pool_; }

 private:
  std::unique_ptr<Pool> pool_;
};

struct Request {
  std::string url;
  // Sent in this order after Host and nothing else (no Accept-Encoding, no User-Agent unless
  // given). An empty value is sent as an empty header. Cookie and Authorization are dropped when
  // a redirect leaves the origin.
  std::vector<Header> headers;
  std::optional<std::string> proxy_url;  // absent: the proxy environment variables apply
  std::chrono::milliseconds timeout{std::chrono::seconds(10)};  // the whole request, redirects included
  RedirectRule redirects;
  std::size_t max_body_bytes = 16 * 1024 * 1024;  // checked against the declared length and while reading
  // True: an answer with a status from 400 to 599 is returned at its head, without its body.
  bool stop_at_error_status = false;
  std::optional<std::string> trust_anchor_file;  // PEM authorities trusted instead of the system's
  // True: the answer is complete with its head; its body is never waited for (bytes that came
  // with the head are dropped; the connection is kept only when they were the whole body).
  bool head_only = false;
  // Nothing: the request has a connection of its own, closed when it ends.
  std::shared_ptr<Client> client;
};

struct Response {
  long status = 0;
  std::string url;                // of the final answer
  std::string content_type;       // of the final answer; "" when absent
  std::vector<Header> headers;    // of the final answer, in order
  std::string body;               // raw bytes
};

enum class FailureKind {
  NoReply,   // no answer head arrived: name resolution, connection, TLS, time-out, redirects
  TooLarge,  // the declared length or the body went past max_body_bytes
  Body,      // the head arrived but reading the body failed (the time-out included)
  Aborted,   // the awaiting task was aborted
};

struct Failure {
  FailureKind kind;
  std::string text;  // names the failed step and the address (`address_for_text`)
};

// What a text may show of a request's address: the scheme, host, port and path. A query (user
// names, device and session parameters), a fragment and a user name or password never reach an
// error text, a toast or a status line.
std::string address_for_text(std::string_view url);

// True when a header value holds a byte below 0x20 other than tab, or 0x7F.
bool has_control_bytes(std::string_view value);

// The text of an error status, naming the status and the address (`address_for_text`).
std::string status_error_text(long status, std::string_view url);

// Performs the request. A header value with CR, LF or NUL is refused before anything is sent.
boost::asio::awaitable<std::expected<Response, Failure>> fetch(Request request);

}  // namespace gantrove::http_client
