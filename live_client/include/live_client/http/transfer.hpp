// One HTTP(S) GET of the client, made with the shared HTTP client (common/http_client.hpp): its
// own easy handle, no cookie engine, no automatic decompression, redirects followed up to the
// limit (one more fails the request). Aborting the awaiting task stops the transfer.
#pragma once

#include "common/http_client.hpp"
#include "live_client/error.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gantrove::live::http {

struct Header {
  std::string name;
  std::string value;
};

struct TransferRequest {
  std::string url;
  // Sent in this order after Host and nothing else (no Accept-Encoding, no Accept-Language).
  // An empty value is sent as an empty header.
  std::vector<Header> headers;
  std::optional<std::string> proxy_url;  // absent: the proxy environment variables apply
  std::chrono::milliseconds timeout{std::chrono::seconds(10)};  // the whole request
  long max_redirects = 10;
  std::size_t max_body_bytes = 16 * 1024 * 1024;
  bool head_only = false;  // the answer ends with its head; the body is never waited for
  // Requests through one client reuse its kept-alive connections; nothing: a connection of its own.
  std::shared_ptr<http_client::Client> client;
};

struct TransferResponse {
  long status = 0;
  std::string content_type;     // of the final answer; "" when absent
  std::vector<Header> headers;  // of the final answer, in order
  std::string body;             // raw bytes
};

// True when a header value holds a byte below 0x20 other than tab, or 0x7F.
bool has_control_bytes(std::string_view value);

// Performs the request. Header values must have been checked by the caller; a value with
// CR, LF or NUL is refused here as well, before anything is sent.
boost::asio::awaitable<std::expected<TransferResponse, HttpFailure>> perform(TransferRequest request);

}  // namespace gantrove::live::http
