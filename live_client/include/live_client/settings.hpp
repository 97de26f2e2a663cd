// What a LIVE session configures in the client, the client's URL roots and the look-up options.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace gantrove::live {

// The public TikTok hosts. The web root doubles as the Referer of every look-up.
inline constexpr const char* kWebBaseUrl = "https://www.tiktok.com/";
inline constexpr const char* kWebcastBaseUrl = "https://webcast.tiktok.com/webcast/";

// The three roots every URL of the client is built from. Paths are appended directly, so the
// two required roots end in "/".
struct BaseUrls {
  std::string web_base_url;
  std::string webcast_base_url;
  std::optional<std::string> ws_base_url;  // absent: chosen by region
};

// A fresh record with the built-in defaults.
BaseUrls default_base_urls();

// The process-wide default record, built once on first use (thread-safe). Only a test build
// can replace it (live_client/testing.hpp).
BaseUrls process_base_urls();

// One per LIVE session.
struct LiveClientSettings {
  std::string username;
  std::string language;
  std::string region;
  BaseUrls base_urls = default_base_urls();
  std::optional<std::string> proxy_url;
  std::optional<std::string> user_agent;
  std::optional<std::string> extra_cookies;
  std::chrono::milliseconds http_timeout{std::chrono::seconds(10)};
  std::chrono::milliseconds heartbeat_interval{std::chrono::seconds(10)};
  std::chrono::milliseconds stale_timeout{std::chrono::seconds(60)};
  std::uint32_t max_reconnect_attempts = 5;
  bool compress = true;
  std::uint8_t ws_region = 2;
};

// What the room look-ups and http_get take.
struct LookupOptions {
  std::optional<std::string> cookie;
  std::optional<std::string> user_agent;  // absent: a random browser identification per request
  std::optional<std::string> proxy_url;
  std::optional<std::string> language;    // absent: detected
  std::optional<std::string> region;      // absent: detected
  BaseUrls base_urls = default_base_urls();
  std::chrono::milliseconds timeout{std::chrono::seconds(10)};
};

namespace detail {
// Seams that only a test build fills in (see live_client/testing.hpp); the release library
// answers "none".
std::optional<BaseUrls> test_base_urls();
std::optional<std::string> test_trust_anchor_file();
std::optional<std::chrono::milliseconds> test_step_timeout();
std::optional<std::chrono::milliseconds> test_reconnect_second();
}  // namespace detail

}  // namespace gantrove::live
