// The client's requests go through the shared HTTP client of common/.
#include "live_client/http/transfer.hpp"

#include "common/http_client.hpp"
#include "live_client/settings.hpp"

namespace gantrove::live::http {

// Forwards to the shared client's check, so this layer and the shared client test header values by
// one rule.
bool has_control_bytes(std::string_view value) { return http_client::has_control_bytes(value); }

// Copies the request field by field into the shared client's Request, awaits fetch, and copies the
// answer back; a failure keeps only its error text, wrapped in HttpFailure.
boost::asio::awaitable<std::expected<TransferResponse, HttpFailure>> perform(TransferRequest request) {
  http_client::Request shared;
  shared.url = std::move(request.url);
  for (Header& h : request.headers) shared.headers.push_back({std::move(h.name), std::move(h.value)});
  shared.proxy_url = std::move(request.proxy_url);
  shared.timeout = request.timeout;
  // A negative limit is clamped to zero before the unsigned cast, so -1 becomes 0 instead of
  // wrapping to a huge count.
  shared.redirects.max_follow = static_cast<unsigned>(std::max(0L, request.max_redirects));
  shared.max_body_bytes = request.max_body_bytes;
  // The trust anchor file always comes from this setting; the request carries no field for it.
  shared.trust_anchor_file = detail::test_trust_anchor_file();
  shared.head_only = request.head_only;
  shared.client = std::move(request.client);

  auto answer = co_await http_client::fetch(std::move(shared));
  if (!answer) co_return std::unexpected(HttpFailure{std::move(answer.error().text)});
  TransferResponse out;
  out.status = answer->status;
  out.content_type = std::move(answer->content_type);
  for (auto& h : answer->headers) out.headers.push_back({std::move(h.name), std::move(h.value)});
  out.body = std::move(answer->body);
  co_return out;
}

}  // namespace gantrove::live::http
