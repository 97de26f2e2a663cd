// A page's request, read from its "clientConfig" and checked before anything is sent.
#pragma once

#include "desktop/core.hpp"

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gantrove::desktop::plugins::http {

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string url;  // as parsed and serialized: what the scope admitted is what is requested
  std::string method;
  std::vector<Header> headers;
  std::optional<std::string> body;
  std::optional<std::chrono::milliseconds> connect_timeout;
};

// True when the window's scope admits the URL.
using ScopeCheck = std::function<bool(std::string_view url)>;

// The refusal of a URL outside the scope; names the URL.
std::string refused_url(std::string_view url);

// The largest body a page may send. Sounds handed to OBS can be long recordings; the media store
// itself takes any size.
inline constexpr std::size_t kMaxRequestBodyBytes = 256 * 1024 * 1024;

std::expected<Request, std::string> read_request(const Json& client_config, const ScopeCheck& in_scope,
                                                 std::size_t max_body_bytes = kMaxRequestBodyBytes);

}  // namespace gantrove::desktop::plugins::http
