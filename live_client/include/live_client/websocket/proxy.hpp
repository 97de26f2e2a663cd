// Tunnels through an HTTP CONNECT or SOCKS5 proxy for the push connection: the returned TCP
// stream reaches the push server, and TLS and the WebSocket handshake then run over it as over
// a direct connection.
#pragma once

#include "common/url.hpp"
#include "live_client/error.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace gantrove::live::websocket {

// Every network step of a connection attempt (name resolution, TCP connect, proxy exchange, TLS,
// WebSocket handshake) ends with an error after this long: a silent peer must not hold an
// attempt forever.
inline constexpr std::chrono::milliseconds kStepTimeout = std::chrono::seconds(30);

struct ProxyCredentials {
  std::string username;
  std::string password;
};

// The proxy URL's port, else 8080 for "http", 443 for "https", 1080 for "socks5"/"socks5h".
std::uint16_t proxy_default_port(const Url& proxy);

// None when the user name is empty (even with a password); otherwise both percent-decoded, each
// of which must then be UTF-8 (the password is checked first).
std::expected<std::optional<ProxyCredentials>, LiveClientError> proxy_credentials(const Url& proxy);

// Connects to the proxy and asks it for a tunnel to host:port. InvalidUrl for an unusable proxy
// URL (before any connection), Io for network failures and time-outs, Proxy for a proxy that
// refuses or answers wrongly. Every step is bounded by `step_timeout`.
boost::asio::awaitable<std::expected<boost::asio::ip::tcp::socket, LiveClientError>> open_proxy_tunnel(
    std::string_view proxy_url, std::string_view host, std::uint16_t port,
    std::chrono::milliseconds step_timeout = kStepTimeout);

// What is shared with the direct connection: resolve `host` and connect to the first address
// that accepts, each step bounded by `step_timeout`. The error code on failure
// ("could not resolve to any address" when the name has none; timed_out after the limit).
boost::asio::awaitable<std::expected<boost::asio::ip::tcp::socket, std::error_code>> connect_tcp(
    std::string_view host, std::uint16_t port, std::chrono::milliseconds step_timeout);

}  // namespace gantrove::live::websocket
