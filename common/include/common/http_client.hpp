// HTTP(S) GET through libcurl on a thread of its own, awaited from the async runtime. Every request
// has its own easy handle: nothing is pooled, no cookie engine, no automatic decompression. The
// answer's head is judged before its body is read (status, then declared length); redirects are
// followed here, hop by hop, under the request's rule. Aborting the awaiting task stops the
// transfer promptly.
#pragma once

#include "common/url.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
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
  std::string text;  // names the failed step and the URL
};

// True when a header value holds a byte below 0x20 other than tab, or 0x7F.
bool has_control_bytes(std::string_view value);

// The text of an error status, naming the status and the URL.
std::string status_error_text(long status, std::string_view url);

// Performs the request. A header value with CR, LF or NUL is refused before anything is sent.
boost::asio::awaitable<std::expected<Response, Failure>> fetch(Request request);

}  // namespace gantrove::http_client
