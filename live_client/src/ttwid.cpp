#include "live_client/http/ttwid.hpp"

#include "live_client/http/transfer.hpp"
#include "steps.hpp"

#include <boost/asio/steady_timer.hpp>

namespace gantrove::live::http {
namespace {

bool is_set_cookie(std::string_view name) {
  constexpr std::string_view kName = "set-cookie";
  if (name.size() != kName.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(name[i])) != kName[i]) return false;
  }
  return true;
}

// Visible ASCII and tab only, as a header value must be to be read as text.
bool visible_ascii(std::string_view value) {
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b > 0x7E) return false;
  }
  return true;
}

struct Scan {
  std::optional<std::string> ttwid;
  std::optional<LiveClientError> fault;
};

// The Set-Cookie values of one answer, in order.
Scan scan_set_cookies(const std::vector<Header>& headers) {
  constexpr std::string_view kPrefix = "ttwid=";
  for (const Header& h : headers) {
    if (!is_set_cookie(h.name)) continue;
    if (!visible_ascii(h.value)) {
      return {std::nullopt, error::InvalidResponse{"set-cookie header: failed to convert header to a str"}};
    }
    std::string_view value = h.value;
    if (!value.starts_with(kPrefix)) continue;
    value.remove_prefix(kPrefix.size());
    value = value.substr(0, value.find(';'));
    if (!value.empty()) return {std::string(value), std::nullopt};
  }
  return {};
}

}  // namespace

boost::asio::awaitable<std::expected<std::string, LiveClientError>> fetch_ttwid(TtwidFetch fetch) {
  if (has_control_bytes(fetch.user_agent)) {
    co_return std::unexpected(error::Http{HttpFailure{
        "building the client for " + http_client::address_for_text(fetch.url) +
        " failed: invalid User-Agent header value"}});
  }
  TransferRequest request;
  request.url = fetch.url;
  request.timeout = fetch.timeout;
  request.proxy_url = fetch.proxy;
  request.headers = {{"Accept", "*/*"}, {"User-Agent", fetch.user_agent}};
  // Only the Set-Cookie headers matter: a body still arriving must not hold up, or time out, an
  // answer whose head carries the cookie.
  request.head_only = true;
  // One client for every attempt, so a server that keeps the connection alive serves them all on it.
  request.client = std::make_shared<http_client::Client>();

  for (std::uint32_t attempt = 1;; ++attempt) {
    auto answer = co_await perform(request);
    if (!answer) co_return std::unexpected(error::Http{std::move(answer.error())});
    Scan scan = scan_set_cookies(answer->headers);
    if (scan.fault) co_return std::unexpected(std::move(*scan.fault));
    if (scan.ttwid) co_return std::move(*scan.ttwid);
    if (attempt >= fetch.max_attempts) {
      co_return std::unexpected(error::InvalidResponse{
          "ttwid: no ttwid cookie after " + std::to_string(attempt) + " attempts (last http " +
          status_text(static_cast<unsigned>(answer->status)) + ")"});
    }
    boost::asio::steady_timer pause(co_await boost::asio::this_coro::executor, fetch.retry_delay);
    co_await pause.async_wait(boost::asio::use_awaitable);
  }
}

}  // namespace gantrove::live::http
