// One GET for the room look-ups, with the client's browser-like headers.
#pragma once

#include "live_client/error.hpp"
#include "live_client/settings.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <string>

namespace gantrove::live::http {

struct GetResponse {
  std::uint16_t status = 0;
  std::string body;  // decoded by the Content-Type's charset (UTF-8 by default)
};

// Uses the options' cookie, user agent, proxy and time-out. The status is not judged.
boost::asio::awaitable<std::expected<GetResponse, LiveClientError>> http_get(
    const LookupOptions& options, std::string url);

}  // namespace gantrove::live::http
