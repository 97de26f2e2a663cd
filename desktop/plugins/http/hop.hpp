// One hop of a request: one easy handle, one answer. A redirect answer is not read: the hop ends
// at its head and tells where it points; any other answer is streamed into the exchange.
#pragma once

#include "exchange.hpp"

#include <expected>
#include <optional>
#include <string>

namespace gantrove::desktop::plugins::http {

struct HopRequest {
  const std::string& url;
  const std::string& method;
  const std::vector<Header>& headers;
  const std::optional<std::string>& body;
  std::optional<std::chrono::milliseconds> connect_timeout;
};

struct HopResult {
  long status = 0;
  std::optional<std::string> redirect;  // absolute URL of the next hop
};

std::expected<HopResult, std::string> perform_hop(Exchange& exchange, curl::Driver& driver,
                                                  const HopRequest& request);

}  // namespace gantrove::desktop::plugins::http
