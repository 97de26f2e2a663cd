/*
 * Performs one GET using the lookup options. It builds a transfer request with the timeout, the
 * proxy, fixed Accept and Referer headers, a User-Agent and, when present, the cookie. The
 * User-Agent is the one given, or a random one otherwise. After the transfer, the body is decoded
 * according to its content type. Header values containing control bytes are rejected before any
 * request is sent.
 */
#include "live_client/http/get.hpp"

#include "common/http_client.hpp"
#include "live_client/http/transfer.hpp"
#include "live_client/http/ua.hpp"
#include "live_client/text.hpp"

namespace gantrove::live::http {

boost::asio::awaitable<std::expected<GetResponse, LiveClientError>> http_get(
    const LookupOptions& options, std::string url) {
  TransferRequest request;
  request.url = std::move(url);
  request.timeout = options.timeout;
  request.proxy_url = options.proxy_url;

  // An empty cookie counts as none: it is neither checked nor sent.
  const bool with_cookie = options.cookie && !options.cookie->empty();
  if (with_cookie && has_control_bytes(*options.cookie)) {
    co_return std::unexpected(error::InvalidResponse{"failed to parse header value"});
  }
  std::string user_agent = options.user_agent ? *options.user_agent : random_user_agent();
  if (has_control_bytes(user_agent)) {
    co_return std::unexpected(error::Http{HttpFailure{
        "building the client for " + http_client::address_for_text(request.url) +
        " failed: invalid User-Agent header value"}});
  }
  request.headers.push_back({"Accept", "*/*"});
  request.headers.push_back({"User-Agent", std::move(user_agent)});
  request.headers.push_back({"Referer", kWebBaseUrl});
  if (with_cookie) request.headers.push_back({"Cookie", *options.cookie});

  // Only transport failures become error::Http. Any status the server returns, error codes
  // included, comes back in out.status for the caller to judge.
  auto response = co_await perform(std::move(request));
  if (!response) co_return std::unexpected(error::Http{std::move(response.error())});
  GetResponse out;
  out.status = static_cast<std::uint16_t>(response->status);
  out.body = text::decode_body(response->body, response->content_type);
  co_return out;
}

}  // namespace gantrove::live::http
