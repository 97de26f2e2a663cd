// The visitor session cookie "ttwid": requested from the web site root until an answer sets it.
#pragma once

#include "live_client/error.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace gantrove::live::http {

// One fetch: up to `max_attempts` requests, `retry_delay` apart, each within `timeout`.
struct TtwidFetch {
  std::chrono::milliseconds timeout{std::chrono::seconds(10)};
  std::chrono::milliseconds retry_delay{750};
  std::string url;         // the web site root
  std::string user_agent;  // sent with every request of the fetch
  std::optional<std::string> proxy;
  std::uint32_t max_attempts = 8;
};

// What a successful fetch yields; every handshake made with this cookie sends this User-Agent.
struct TtwidSession {
  std::string ttwid;
  std::string user_agent;
};

// The cookie value from the first Set-Cookie of an answer that begins with "ttwid=" and has a
// non-empty value (up to the first ";"). Http when a request gets no answer; InvalidResponse
// for a Set-Cookie value that is not visible ASCII, or when no answer set the cookie.
boost::asio::awaitable<std::expected<std::string, LiveClientError>> fetch_ttwid(TtwidFetch fetch);

}  // namespace gantrove::live::http
