/*
 * Turns the page's clientConfig JSON into a Request, or into the message of the first check that
 * fails. The fields are read in a fixed order: URL, method, headers, body, connect timeout. Once
 * both method and body are known, a GET or HEAD that carries a body is refused.
 */
#include "request.hpp"

#include "../support/base64.hpp"
#include "common/curl.hpp"
#include "common/url.hpp"

#include <cstdint>
#include <limits>

namespace gantrove::desktop::plugins::http {
namespace {

// A list of more than 100 headers is refused as a whole, before any pair is looked at.
constexpr std::size_t kMaxHeaders = 100;

std::expected<std::string, std::string> read_url(const Json& config, const ScopeCheck& in_scope) {
  auto it = config.find("url");
  if (it == config.end() || !it->is_string()) return std::unexpected("the request has no URL");
  const std::string text = it->get<std::string>();
  auto url = parse_url(text);
  // Only http and https are accepted. The scope check sees the text as the page wrote it, while
  // the request keeps the parser's href.
  if (!url || (url->scheme != "http" && url->scheme != "https") || !in_scope(text))
    return std::unexpected(refused_url(text));
  return url->href();
}

std::expected<std::string, std::string> read_method(const Json& config) {
  auto it = config.find("method");
  if (it == config.end() || it->is_null()) return std::string("GET");
  // A method that is not a string becomes empty text and goes through the same token check.
  std::string method = it->is_string() ? it->get<std::string>() : std::string();
  // A token; the usual methods are sent in upper case whatever case the page used.
  if (!curl::header_name_valid(method)) return std::unexpected("the request method is not valid");
  // Example: "post" is sent as "POST", while "Purge" is kept as written. The upper-casing only
  // changes ASCII letters.
  for (const char* known : {"GET", "HEAD", "POST", "PUT", "DELETE", "PATCH", "OPTIONS"}) {
    std::string upper = method;
    for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    if (upper == known) return upper;
  }
  return method;
}

std::expected<std::vector<Header>, std::string> read_headers(const Json& config) {
  std::vector<Header> headers;
  auto it = config.find("headers");
  if (it == config.end() || it->is_null()) return headers;
  if (!it->is_array() || it->size() > kMaxHeaders)
    return std::unexpected("the request headers must be a list of [name, value] pairs");
  for (const Json& pair : *it) {
    // Each pair must hold exactly two strings. Duplicate names are kept, in the page's order.
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
      return std::unexpected("the request headers must be a list of [name, value] pairs");
    Header h{pair[0].get<std::string>(), pair[1].get<std::string>()};
    if (!curl::header_name_valid(h.name) || !curl::header_value_valid(h.value))
      return std::unexpected("the request header " + Json(h.name).dump() +
                             " holds a line break, a NUL or a character a header name cannot have");
    headers.push_back(std::move(h));
  }
  return headers;
}

std::string too_large(std::size_t max_bytes) {
  constexpr std::size_t kMiB = 1024 * 1024;
  // Example: a limit of 10,485,760 gives "10 MiB", and a limit of 1,000 gives "1000 bytes".
  const std::string limit = max_bytes % kMiB == 0 ? std::to_string(max_bytes / kMiB) + " MiB" : std::to_string(max_bytes) + " bytes";
  return "the request body is larger than " + limit;
}

std::expected<std::optional<std::string>, std::string> read_body(const Json& config, std::size_t max_bytes) {
  auto it = config.find("data");
  if (it == config.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return std::unexpected("the request body must be base64 text");
  const std::string& text = it->get_ref<const std::string&>();
  // Refused before decoding when the text alone is too long for the limit (padding aside).
  if (text.size() / 4 * 3 > max_bytes + 2) return std::unexpected(too_large(max_bytes));
  auto bytes = base64_decode(text);
  if (!bytes) return std::unexpected("the request body must be base64 text");
  // The exact size is checked after decoding.
  if (bytes->size() > max_bytes) return std::unexpected(too_large(max_bytes));
  return std::optional<std::string>(std::move(*bytes));
}

std::expected<std::optional<std::chrono::milliseconds>, std::string> read_connect_timeout(const Json& config) {
  auto it = config.find("connectTimeout");
  if (it == config.end() || it->is_null()) return std::optional<std::chrono::milliseconds>();
  // Whole milliseconds from 1 up to a day.
  constexpr std::int64_t kMax = 24LL * 3600 * 1000;
  // Zero, negative, fractional and oversized values are all refused.
  if (!it->is_number_integer() || it->get<std::int64_t>() < 1 || it->get<std::int64_t>() > kMax)
    return std::unexpected("the connect time-out must be a whole number of milliseconds from 1 to 86400000");
  return std::optional(std::chrono::milliseconds(it->get<std::int64_t>()));
}

}  // namespace

// The same text is used for a refused first URL and a refused redirect target.
std::string refused_url(std::string_view url) {
  return "url not allowed on the configured scope: " + std::string(url);
}

std::expected<Request, std::string> read_request(const Json& config, const ScopeCheck& in_scope, std::size_t max_body_bytes) {
  if (!config.is_object()) return std::unexpected("the request must be an object");
  Request request;
  auto url = read_url(config, in_scope);
  if (!url) return std::unexpected(url.error());
  auto method = read_method(config);
  if (!method) return std::unexpected(method.error());
  auto headers = read_headers(config);
  if (!headers) return std::unexpected(headers.error());
  auto body = read_body(config, max_body_bytes);
  if (!body) return std::unexpected(body.error());
  // This runs after the method was upper-cased, so a body sent with "get" is refused too.
  if (*body && (*method == "GET" || *method == "HEAD"))
    return std::unexpected("a " + *method + " request cannot have a body");
  auto timeout = read_connect_timeout(config);
  if (!timeout) return std::unexpected(timeout.error());
  return Request{std::move(*url), std::move(*method), std::move(*headers), std::move(*body), *timeout};
}

}  // namespace gantrove::desktop::plugins::http
