// One attempt at the push connection: URL checks, the handshake request with its twelve headers
// in a fixed order, TCP (direct or through a proxy tunnel), TLS for "wss", the WebSocket
// handshake, then the frame loop until it ends.
#pragma once

#include "common/url.hpp"
#include "live_client/client_events.hpp"
#include "live_client/error.hpp"
#include "live_client/websocket/proxy.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gantrove::live::websocket {

struct WsConnectParams {
  std::optional<std::string> proxy_url;  // absent: a direct connection
  std::string url;                       // the whole WebSocket URL, path and query included
  std::string cookie;
  std::string user_agent;
  std::string room_id;
  std::string accept_language;
  std::chrono::milliseconds heartbeat_interval{std::chrono::seconds(10)};  // greater than zero
  std::chrono::milliseconds stale_timeout{std::chrono::seconds(60)};
  // Bounds every network step before the frame loop.
  std::chrono::milliseconds step_timeout = kStepTimeout;
  // The frame loop sends Connected(room_id) once the room is entered (after a reconnect).
  bool announce_connected = false;
};

// The target after the URL checks.
struct WsTarget {
  Url url;
  std::string host;            // as the URL writes it ("[::1]" for an IPv6 address)
  std::uint16_t port = 0;      // stated, else the scheme's default
  std::string host_header;     // host, with ":" and the port only when the URL states one
  std::string path_and_query;  // the request target
  bool tls = false;            // "wss"
};

// InvalidUrl: "<url>: <reason>", "no host in <url>" or "no port for <url>".
std::expected<WsTarget, LiveClientError> check_ws_url(std::string_view url);

struct HandshakeHeader {
  std::string name;
  std::string value;
};

// The twelve headers of the handshake request in wire order, with `key` as Sec-WebSocket-Key.
// A value with a control byte cannot make a request (InvalidResponse "ws request build: failed
// to parse header value"); one with a byte beyond ASCII is refused by the handshake (WebSocket).
std::expected<std::vector<HandshakeHeader>, LiveClientError> handshake_headers(const WsTarget& target,
                                                                               const WsConnectParams& params,
                                                                               std::string_view key);

// How a WebSocket handshake ended, as far as the client cares.
struct HandshakeOutcome {
  boost::system::error_code error;       // none: upgraded
  std::optional<unsigned> http_status;   // the server answered with another HTTP response
  std::optional<std::string> handshake_msg;  // its first "Handshake-Msg" header, if any
};

// Nothing for an upgrade; DeviceBlocked, InvalidResponse ("handshake rejected: http ...") for a
// refusing HTTP answer; WebSocket for every other failure.
std::expected<void, LiveClientError> check_handshake_rejection(const HandshakeOutcome& outcome);

// One connection attempt. The frame loop's result once the handshake succeeded; otherwise the
// error of the step that failed.
boost::asio::awaitable<std::expected<void, LiveClientError>> connect_websocket(WsConnectParams params,
                                                                              EventSender events);

}  // namespace gantrove::live::websocket
