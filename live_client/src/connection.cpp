/*
 * Opens the push WebSocket and hands it to the frame loop. connect_websocket checks the URL and
 * builds the handshake header list before any network I/O. It then opens TCP directly or through a
 * proxy, tunes the socket, and adds TLS with host-name verification for wss. The upgrade uses a
 * decorator that rewrites the request headers in a fixed order. check_handshake_rejection sorts a
 * rejected upgrade into DeviceBlocked or another error. On success, BeastPushSocket adapts the
 * Beast stream to the PushSocket interface that run_frame_loop reads and writes. The TCP connect,
 * TLS and upgrade steps each run under params.step_timeout.
 */
#include "live_client/websocket/connection.hpp"

#include "live_client/settings.hpp"
#include "live_client/websocket/frame_loop.hpp"
#include "steps.hpp"

#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>

namespace gantrove::live::websocket {

namespace beast = boost::beast;
namespace ws = beast::websocket;
namespace ssl = asio::ssl;
using asio::ip::tcp;

namespace {

// The site the handshake claims to come from (Referer and Origin): fixed, whatever base URLs
// the settings name.
constexpr std::string_view kOrigin = "https://www.tiktok.com";

// The largest push message accepted; inflated payloads have their own bound.
constexpr std::size_t kMaxMessage = 16 * 1024 * 1024;

LiveClientError websocket_error(std::string description) { return error::WebSocket{{std::move(description)}}; }

// Linux's TCP_QUICKACK: acknowledge what has arrived now rather than on the delayed-ACK timer. The
// kernel drops back to delayed ACKs on its own (as soon as we send soon after receiving, as the
// heartbeat and acknowledgements do), so it is set again before every read.
using QuickAck = asio::detail::socket_option::boolean<IPPROTO_TCP, TCP_QUICKACK>;

// The push connection carries small frames both ways. Ours go out at once rather than wait for
// the server's acknowledgement of the last one (Nagle), and the server's are acknowledged at
// once: a server that holds its next frame until our acknowledgement (its own Nagle) would
// otherwise stall for our delayed-ACK timer, some 40 ms, whenever it sends two frames in a row.
void tune_push_socket(tcp::socket& socket) {
  // Failures to set either option are ignored, so the connection proceeds untuned instead of
  // failing.
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  socket.set_option(QuickAck(true), ignored);
}

template <class Stream>
class BeastPushSocket final : public PushSocket {
 public:
  // Holds only a reference, so the stream must outlive the adapter; upgrade_and_run keeps both in
  // its frame. Writes are binary, and reads are capped at kMaxMessage. Every ping, pong or close
  // frame calls whatever callback on_control_frame installed.
  explicit BeastPushSocket(ws::stream<Stream>& stream) : ws_(stream) {
    ws_.binary(true);
    ws_.read_message_max(kMaxMessage);
    ws_.control_callback([this](ws::frame_type, beast::string_view) {
      if (seen_) seen_();
    });
  }
  // The stream's callback captures this, so it is cleared before the adapter is destroyed.
  ~BeastPushSocket() override { ws_.control_callback(); }

  asio::awaitable<boost::system::error_code> send(std::span<const std::uint8_t> bytes) override {
    auto [ec, n] = co_await ws_.async_write(asio::buffer(bytes.data(), bytes.size()), nothrow);
    co_return ec;
  }

  // QUICKACK is set again before each read, for the reason given above. A fresh buffer is used per
  // read. Bytes and the binary flag are copied only on success, so a failed read gives an error
  // with empty data.
  asio::awaitable<Message> receive() override {
    boost::system::error_code ignored;
    beast::get_lowest_layer(ws_).set_option(QuickAck(true), ignored);
    beast::flat_buffer buffer;
    auto [ec, n] = co_await ws_.async_read(buffer, nothrow);
    Message message;
    message.error = ec;
    if (!ec) {
      message.binary = ws_.got_binary();
      const auto* data = static_cast<const std::uint8_t*>(buffer.data().data());
      message.data.assign(data, data + buffer.size());
    }
    co_return message;
  }

  void on_control_frame(std::function<void()> seen) override { seen_ = std::move(seen); }

  void close() override {
    boost::system::error_code ignored;
    // Closes the underlying TCP socket at once, without a WebSocket close handshake.
    beast::get_lowest_layer(ws_).close(ignored);
  }

 private:
  ws::stream<Stream>& ws_;
  std::function<void()> seen_;
};

enum class HeaderFault { None, ControlByte, NotAscii };

// A control byte other than tab, or DEL, returns at once. A byte of 0x80 or more is only
// remembered while the scan goes on, so a later control byte still wins: "\xC3\x01" gives
// ControlByte.
HeaderFault header_fault(std::string_view value) {
  HeaderFault fault = HeaderFault::None;
  for (char ch : value) {
    const auto b = static_cast<unsigned char>(ch);
    if ((b < 0x20 && b != '\t') || b == 0x7F) return HeaderFault::ControlByte;
    if (b >= 0x80) fault = HeaderFault::NotAscii;
  }
  return fault;
}

// Writes each byte as an unsigned decimal, so a text of "OK" becomes "[79, 75]" and an empty one
// becomes "[]".
std::string decimal_byte_list(std::string_view bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  return out + "]";
}

// IPv6 literals keep their brackets in host, so a leading '[' marks them.
bool is_ip_literal(const WsTarget& target) { return target.url.host_is_ipv4() || target.host.starts_with('['); }

std::string unbracketed(std::string_view host) {
  // Strips the brackets, so "[::1]" becomes "::1" for SNI and certificate name checks.
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  return std::string(host);
}

// Trusts the system's authorities (a test build may name its own).
std::expected<ssl::context, LiveClientError> tls_context() {
  // A test build can load its own anchor file; otherwise the system's default paths are used. A
  // load failure becomes a WebSocket error.
  ssl::context context(ssl::context::tls_client);
  boost::system::error_code ec;
  if (auto anchor = detail::test_trust_anchor_file()) {
    context.load_verify_file(*anchor, ec);
  } else {
    context.set_default_verify_paths(ec);
  }
  if (ec) return std::unexpected(websocket_error("TLS trust store: " + ec.message()));
  return context;
}

// Verifies the peer's certificate and that it names the host; SNI for host names only.
asio::awaitable<std::expected<void, LiveClientError>> tls_handshake(ssl::stream<tcp::socket>& stream,
                                                                   const WsTarget& target,
                                                                   std::chrono::milliseconds limit) {
  const std::string name = unbracketed(target.host);
  // SNI is sent only for host names. Verification still checks the unbracketed name, including for
  // IP literals.
  if (!is_ip_literal(target) && !SSL_set_tlsext_host_name(stream.native_handle(), name.c_str())) {
    co_return std::unexpected(websocket_error("TLS: cannot set the server name"));
  }
  stream.set_verify_mode(ssl::verify_peer);
  stream.set_verify_callback(ssl::host_name_verification(name));
  auto step = [](ssl::stream<tcp::socket>& s) -> asio::awaitable<boost::system::error_code> {
    auto [ec] = co_await s.async_handshake(ssl::stream_base::client, nothrow);
    co_return ec;
  };
  // within gives empty on timeout; otherwise it gives the handshake's error code, which is checked
  // next.
  auto done = co_await within(limit, step(stream));
  if (!done) co_return std::unexpected(websocket_error("TLS handshake timed out"));
  if (*done) co_return std::unexpected(websocket_error(done->message()));
  co_return std::expected<void, LiveClientError>{};
}

asio::awaitable<std::expected<tcp::socket, LiveClientError>> open_socket(const WsTarget& target,
                                                                        const WsConnectParams& params) {
  if (params.proxy_url) {
    // The proxy tunnel's result, socket or error, is returned as is.
    co_return co_await open_proxy_tunnel(*params.proxy_url, target.host, target.port, params.step_timeout);
  }
  auto socket = co_await connect_tcp(target.host, target.port, params.step_timeout);
  if (!socket) co_return std::unexpected(websocket_error(socket.error().message()));
  co_return std::move(*socket);
}

// The WebSocket handshake with our own header list, then the frame loop.
template <class Stream>
asio::awaitable<std::expected<void, LiveClientError>> upgrade_and_run(ws::stream<Stream>& stream,
                                                                     const WsTarget& target,
                                                                     std::vector<HandshakeHeader> headers,
                                                                     const WsConnectParams& params,
                                                                     EventSender events) {
  // The decorator runs last: it keeps the layer's key (checked against the answer) and writes
  // the whole header list again in our order and spelling.
  stream.set_option(ws::stream_base::decorator([list = std::move(headers)](ws::request_type& request) {
    // Beast generated this key and checks the server's accept value against it, so it is read
    // before the request is cleared. It then replaces the list's own key value, which
    // connect_websocket leaves empty.
    const std::string key(request[beast::http::field::sec_websocket_key]);
    request.clear();
    for (const auto& h : list) request.insert(h.name, h.name == "Sec-WebSocket-Key" ? key : h.value);
  }));
  ws::response_type response;
  auto step = [](ws::stream<Stream>& s, ws::response_type& r, const WsTarget& t) -> asio::awaitable<boost::system::error_code> {
    auto [ec] = co_await s.async_handshake(r, t.host_header, t.path_and_query, nothrow);
    co_return ec;
  };
  auto done = co_await within(params.step_timeout, step(stream, response, target));
  if (!done) co_return std::unexpected(websocket_error("WebSocket handshake timed out"));
  // The HTTP status and Handshake-Msg are recorded only when the upgrade was declined; other
  // failures carry just the error code.
  HandshakeOutcome outcome{*done, std::nullopt, std::nullopt};
  if (*done == ws::error::upgrade_declined) {
    outcome.http_status = response.result_int();
    if (auto it = response.find("Handshake-Msg"); it != response.end()) outcome.handshake_msg = std::string(it->value());
  }
  if (auto checked = check_handshake_rejection(outcome); !checked) co_return checked;

  // The adapter lives on this frame next to the stream it refers to, for the whole frame loop.
  BeastPushSocket<Stream> socket(stream);
  FrameLoopParams loop{params.room_id, params.heartbeat_interval, params.stale_timeout, params.announce_connected};
  co_return co_await run_frame_loop(socket, std::move(loop), std::move(events));
}

}  // namespace

std::expected<WsTarget, LiveClientError> check_ws_url(std::string_view url) {
  auto parsed = parse_url(url);
  if (!parsed) return std::unexpected(error::InvalidUrl{std::string(url) + ": " + parsed.error().message});
  if (!parsed->host || parsed->host->empty()) return std::unexpected(error::InvalidUrl{"no host in " + std::string(url)});
  auto port = parsed->effective_port();
  if (!port) return std::unexpected(error::InvalidUrl{"no port for " + std::string(url)});
  WsTarget t;
  t.host = *parsed->host;
  t.port = *port;
  t.host_header = parsed->port ? t.host + ":" + std::to_string(*parsed->port) : t.host;
  t.path_and_query = parsed->path.empty() ? "/" : parsed->path;
  if (parsed->query) t.path_and_query += "?" + *parsed->query;
  t.tls = parsed->scheme == "wss";
  t.url = std::move(*parsed);
  return t;
}

std::expected<std::vector<HandshakeHeader>, LiveClientError> handshake_headers(const WsTarget& target,
                                                                               const WsConnectParams& params,
                                                                               std::string_view key) {
  std::vector<HandshakeHeader> list{
      {"Host", target.host_header},
      {"Connection", "Upgrade"},
      {"Upgrade", "websocket"},
      {"Sec-WebSocket-Version", "13"},
      {"Sec-WebSocket-Key", std::string(key)},
      {"user-agent", params.user_agent},
      {"referer", std::string(kOrigin) + "/"},
      {"Origin", std::string(kOrigin)},
      {"accept-language", params.accept_language},
      {"accept-encoding", "gzip, deflate"},
      {"cache-control", "no-cache"},
      {"cookie", params.cookie},
  };
  // A control byte in any value fails at once as InvalidResponse. Non-ASCII bytes fail only after
  // every value was scanned, and as a WebSocket error.
  bool beyond_ascii = false;
  for (const auto& h : list) {
    switch (header_fault(h.value)) {
      case HeaderFault::ControlByte:
        return std::unexpected(error::InvalidResponse{"ws request build: failed to parse header value"});
      case HeaderFault::NotAscii: beyond_ascii = true; break;
      case HeaderFault::None: break;
    }
  }
  if (beyond_ascii) return std::unexpected(websocket_error("header value holds a byte beyond visible ASCII"));
  return list;
}

// Success passes. A failure with no HTTP status is a transport error. "DEVICE_BLOCKED" becomes
// DeviceBlocked, which run_cycle reports as its own cycle end. Any other rejection becomes
// InvalidResponse with the status and the message bytes listed in decimal.
std::expected<void, LiveClientError> check_handshake_rejection(const HandshakeOutcome& outcome) {
  if (!outcome.error) return {};
  if (!outcome.http_status) return std::unexpected(websocket_error(outcome.error.message()));
  if (outcome.handshake_msg == "DEVICE_BLOCKED") return std::unexpected(error::DeviceBlocked{});
  std::string detail = "handshake rejected: http " + status_text(*outcome.http_status);
  if (outcome.handshake_msg) detail += " handshake-msg=" + decimal_byte_list(*outcome.handshake_msg);
  return std::unexpected(error::InvalidResponse{std::move(detail)});
}

asio::awaitable<std::expected<void, LiveClientError>> connect_websocket(WsConnectParams params, EventSender events) {
  auto target = check_ws_url(params.url);
  if (!target) co_return std::unexpected(std::move(target.error()));
  const std::string& scheme = target->url.scheme;
  if (scheme != "ws" && scheme != "wss") co_return std::unexpected(websocket_error("unsupported URL scheme " + scheme));
  // Header values are checked before any connection is opened; the key is the layer's.
  auto headers = handshake_headers(*target, params, "");
  if (!headers) co_return std::unexpected(std::move(headers.error()));

  auto socket = co_await open_socket(*target, params);
  if (!socket) co_return std::unexpected(std::move(socket.error()));
  // Tuning happens before TLS, so the options already apply to the TLS and upgrade round trips.
  tune_push_socket(*socket);
  if (!target->tls) {
    ws::stream<tcp::socket> stream(std::move(*socket));
    co_return co_await upgrade_and_run(stream, *target, std::move(*headers), params, std::move(events));
  }
  auto context = tls_context();
  if (!context) co_return std::unexpected(std::move(context.error()));
  // The context is a local of this frame, so it lives as long as the stream built from it.
  ws::stream<ssl::stream<tcp::socket>> stream(std::move(*socket), *context);
  auto secured = co_await tls_handshake(stream.next_layer(), *target, params.step_timeout);
  if (!secured) co_return secured;
  co_return co_await upgrade_and_run(stream, *target, std::move(*headers), params, std::move(events));
}

}  // namespace gantrove::live::websocket
