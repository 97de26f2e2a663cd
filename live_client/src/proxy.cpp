/*
 * Opens a TCP connection to a target host through an HTTP CONNECT or SOCKS5 proxy given as a URL.
 * open_proxy_tunnel checks the URL and its credentials, then reaches the proxy with connect_tcp.
 * It then hands an Exchange over the socket to http_connect, or to socks5, which runs the
 * greeting, an optional login and the connect request. Every network step runs under the same step
 * timeout through within. Failures become Io for transport faults and timeouts, Proxy for refusals
 * and malformed replies, and InvalidUrl for a bad URL or bad credentials.
 */
#include "live_client/websocket/proxy.hpp"

#include "steps.hpp"

#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <cstdio>
#include <vector>

namespace gantrove::live::websocket {

using boost::asio::ip::tcp;
using Tunnel = std::expected<tcp::socket, LiveClientError>;

namespace {

// The client's own I/O conditions, shown with their own wording.
class IoCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "gantrove-live-io"; }
  // The code value is ignored, so every code of this category reads the same.
  std::string message(int) const override { return "could not resolve to any address"; }
};

std::error_code no_address() {
  static const IoCategory category;
  // The only code used from this category: a resolve that succeeded but returned no address.
  return {1, category};
}

// Where a text stops being UTF-8, in the usual wording: "invalid utf-8 sequence of N bytes from
// index I" (N the bytes taken before the fault showed), or "incomplete utf-8 byte sequence from
// index I" when the text ends inside a character. Nothing for valid text.
std::optional<std::string> utf8_fault(std::string_view s) {
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char b = at(i);
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte: no overlong forms,
    if (b >= 0xC2 && b <= 0xDF) {        // no surrogates, nothing above U+10FFFF
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      // For example, "E2 82 41" fails at the third byte with "invalid utf-8 sequence of 2 bytes
      // from index 0". "E0 80" fails at the second byte with "of 1 bytes", because E0 raises the
      // lower bound to A0.
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
    const std::string from = " from index " + std::to_string(i);
    // Lead bytes 80..C1 and F5..FF fit none of the forms above: continuation bytes cannot start a
    // character, and C0/C1 could only start overlong forms.
    if (need == 0) return "invalid utf-8 sequence of 1 bytes" + from;
    for (std::size_t k = 1; k <= need; ++k) {
      // Running out of text before all the continuation bytes arrive is reported as incomplete,
      // even when the bytes present were valid so far.
      if (i + k >= s.size()) return "incomplete utf-8 byte sequence" + from;
      const unsigned char c = at(i + k);
      if (k == 1 ? (c < lo || c > hi) : (c & 0xC0) != 0x80) {
        return "invalid utf-8 sequence of " + std::to_string(k) + " bytes" + from;
      }
    }
    // Skips the lead byte and its continuation bytes together.
    i += need + 1;
  }
  return std::nullopt;
}

LiveClientError io(std::error_code code) { return error::Io{IoFailure{code}}; }
LiveClientError io(boost::system::error_code code) { return io(std::error_code(code)); }
LiveClientError refused(std::string detail) { return error::Proxy{std::move(detail)}; }

std::string base64(std::string_view in) {
  // Four output characters per three input bytes, padding included; "user:pw" (7 bytes), for
  // example, becomes 12 characters.
  std::string out(4 * ((in.size() + 2) / 3), '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                  reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  return out;
}

// One bounded exchange step: an Io error when it fails or takes longer than the limit.
struct Exchange {
  // Borrowed from the caller, which keeps it alive for the whole exchange. The limit applies to
  // each call separately, not to the exchange as a whole.
  tcp::socket& socket;
  std::chrono::milliseconds limit;

  asio::awaitable<std::expected<void, LiveClientError>> write(std::string bytes) {
    auto step = [](tcp::socket& s, std::string b) -> asio::awaitable<boost::system::error_code> {
      auto [ec, n] = co_await asio::async_write(s, asio::buffer(b), nothrow);
      co_return ec;
    };
    // The bytes are moved into the step coroutine, so the buffer lives until the write ends.
    // within gives nothing back when the limit passes.
    auto done = co_await within(limit, step(socket, std::move(bytes)));
    co_return finish(done);
  }

  // Exactly `n` bytes into `out`.
  asio::awaitable<std::expected<void, LiveClientError>> read_exactly(std::size_t n, std::string& out) {
    // out is sized first and filled in place. async_read completes only when all n bytes arrive or
    // an error occurs, so a stream that ends early comes back as an Io error.
    out.assign(n, '\0');
    auto step = [](tcp::socket& s, std::string& b) -> asio::awaitable<boost::system::error_code> {
      auto [ec, got] = co_await asio::async_read(s, asio::buffer(b), nothrow);
      co_return ec;
    };
    auto done = co_await within(limit, step(socket, out));
    co_return finish(done);
  }

  // What one read brings, appended to `out`, at most `room` bytes; an empty read is end of stream.
  asio::awaitable<std::expected<std::size_t, LiveClientError>> read_some(std::string& out, std::size_t room) {
    std::array<char, 4096> buffer;
    auto step = [](tcp::socket& s, asio::mutable_buffer b) -> asio::awaitable<std::pair<boost::system::error_code, std::size_t>> {
      auto [ec, got] = co_await s.async_read_some(b, nothrow);
      co_return std::pair{ec, got};
    };
    // One read takes at most 4096 bytes and never more than room, so the caller's budget holds.
    auto got = co_await within(limit, step(socket, asio::buffer(buffer.data(), std::min(room, buffer.size()))));
    if (!got) co_return std::unexpected(io(std::make_error_code(std::errc::timed_out)));
    auto [ec, n] = *got;
    // End of stream is reported as 0 bytes instead of an error; any other code becomes Io.
    if (ec == asio::error::eof) co_return 0;
    if (ec) co_return std::unexpected(io(ec));
    out.append(buffer.data(), n);
    co_return n;
  }

  static std::expected<void, LiveClientError> finish(const std::optional<boost::system::error_code>& ec) {
    // An empty optional means the limit passed and is reported as timed_out. A set code means the
    // step itself failed.
    if (!ec) return std::unexpected(io(std::make_error_code(std::errc::timed_out)));
    if (*ec) return std::unexpected(io(*ec));
    return {};
  }
};

asio::awaitable<std::expected<void, LiveClientError>> http_connect(
    Exchange& ex, std::string_view host, std::uint16_t port, const std::optional<ProxyCredentials>& credentials) {
  const std::string target = std::string(host) + ":" + std::to_string(port);
  std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
  if (credentials) {
    // Basic authentication: base64 of "user:password", taken from credentials that were already
    // percent-decoded and UTF-8 checked.
    request += "Proxy-Authorization: Basic " + base64(credentials->username + ":" + credentials->password) + "\r\n";
  }
  request += "\r\n";
  auto sent = co_await ex.write(std::move(request));
  if (!sent) co_return sent;

  constexpr std::size_t kMaxHead = 4096;
  std::string head;
  // Reads until the blank line that ends the headers, with at most kMaxHead bytes in all.
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (head.size() >= kMaxHead) co_return std::unexpected(refused("proxy response headers too large"));
    auto n = co_await ex.read_some(head, kMaxHead - head.size());
    if (!n) co_return std::unexpected(std::move(n.error()));
    // A read of 0 means the proxy hung up before finishing its headers.
    if (*n == 0) co_return std::unexpected(refused("proxy closed connection during CONNECT"));
  }
  // The whole head must be valid UTF-8 before any of it is parsed.
  if (auto fault = utf8_fault(head)) co_return std::unexpected(refused("proxy response not utf8: " + *fault));

  // Only the status line is examined. It is split on spaces, tabs and form feeds: "HTTP/1.1 200
  // Connection established" gives "200" as parts[1].
  std::string_view line = std::string_view(head).substr(0, head.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  std::vector<std::string_view> parts;
  for (std::size_t i = 0; i < line.size();) {
    const std::size_t start = line.find_first_not_of(" \t\v\f", i);
    if (start == std::string_view::npos) break;
    const std::size_t end = std::min(line.find_first_of(" \t\v\f", start), line.size());
    parts.push_back(line.substr(start, end - start));
    i = end;
  }
  if (parts.size() < 2) co_return std::unexpected(refused("malformed CONNECT response: " + std::string(line)));
  // Any other code, such as 407, is refused, and the message includes the full status line.
  if (parts[1] != "200") {
    co_return std::unexpected(refused("CONNECT rejected with " + std::string(parts[1]) + ": " + std::string(line)));
  }
  co_return std::expected<void, LiveClientError>{};
}

// Lowercase two-digit hex, for example "[05, ff]", used to show a reply in an error.
std::string byte_list(std::string_view bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(bytes[i]));
    out += (i ? ", " : "") + std::string(hex);
  }
  return out + "]";
}

constexpr const char* kTooLarge = "number too large to fit in target type";

asio::awaitable<std::expected<void, LiveClientError>> socks5_login(Exchange& ex, const ProxyCredentials& c) {
  // The SOCKS5 username/password request stores each length in a single byte, so 255 is the most
  // either can hold.
  if (c.username.size() > 255 || c.password.size() > 255) {
    co_return std::unexpected(refused(std::string("socks5: credentials too long: ") + kTooLarge));
  }
  // The request is version 1, then the user name length and user name, then the password length
  // and password.
  std::string request{'\x01', static_cast<char>(c.username.size())};
  request += c.username;
  request += static_cast<char>(c.password.size());
  request += c.password;
  auto sent = co_await ex.write(std::move(request));
  if (!sent) co_return sent;
  std::string reply;
  auto got = co_await ex.read_exactly(2, reply);
  if (!got) co_return got;
  // The reply is a version byte and a status byte. Only the status is checked, and 0 means
  // accepted.
  if (reply[1] != 0) co_return std::unexpected(refused("socks5: username/password rejected"));
  co_return std::expected<void, LiveClientError>{};
}

// Greeting and method choice, then the login when the proxy asks for it.
asio::awaitable<std::expected<void, LiveClientError>> socks5_greet(Exchange& ex,
                                                                  const std::optional<ProxyCredentials>& credentials) {
  // Methods offered: 00 (none), and 02 (user name and password) when there are credentials.
  std::string greeting = credentials ? std::string("\x05\x02\x00\x02", 4) : std::string("\x05\x01\x00", 3);
  auto sent = co_await ex.write(std::move(greeting));
  if (!sent) co_return sent;
  std::string reply;
  auto got = co_await ex.read_exactly(2, reply);
  if (!got) co_return got;
  // The reply is the version followed by the chosen method. The login runs only when the proxy
  // picked 02 and credentials exist; 02 without credentials is refused below because it is not 00.
  const bool v5 = reply[0] == 5;
  if (v5 && reply[1] == 2 && credentials) co_return co_await socks5_login(ex, *credentials);
  if (!v5 || reply[1] != 0) {
    co_return std::unexpected(refused("socks5: no acceptable auth method (reply " + byte_list(reply) + ")"));
  }
  co_return std::expected<void, LiveClientError>{};
}

// The connect request (the host always as a domain name, address type 3: the proxy resolves
// it), then the reply, whose bound address is read and skipped.
asio::awaitable<std::expected<void, LiveClientError>> socks5_connect(Exchange& ex, std::string_view host,
                                                                    std::uint16_t port) {
  // The host's length is sent as one byte, so longer names cannot be encoded.
  if (host.size() > 255) co_return std::unexpected(refused(std::string("socks5: host name too long: ") + kTooLarge));
  // Version 5, command 1 (connect), a reserved zero byte, then address type 3 followed by the
  // name's length.
  std::string request{'\x05', '\x01', '\x00', '\x03', static_cast<char>(host.size())};
  request += host;
  // The port is big-endian: 443, for example, goes out as 0x01 0xBB.
  request += static_cast<char>(port >> 8);
  request += static_cast<char>(port & 0xFF);
  auto sent = co_await ex.write(std::move(request));
  if (!sent) co_return sent;
  std::string reply;
  // The reply header is version, reply code, reserved byte and address type.
  auto got = co_await ex.read_exactly(4, reply);
  if (!got) co_return got;
  const auto code = static_cast<unsigned char>(reply[1]);
  if (code != 0) co_return std::unexpected(refused("socks5 connect failed with reply code " + std::to_string(code)));
  // IPv4 takes 4 bytes and IPv6 takes 16, and a domain is length-prefixed; each is followed by a
  // 2-byte port. A domain of 11 characters therefore means 13 more bytes to read.
  std::size_t bound = 0;  // address and port
  switch (const auto type = static_cast<unsigned char>(reply[3])) {
    case 1: bound = 4 + 2; break;
    case 4: bound = 16 + 2; break;
    case 3: {
      std::string length;
      auto got_length = co_await ex.read_exactly(1, length);
      if (!got_length) co_return got_length;
      bound = static_cast<unsigned char>(length[0]) + 2u;
      break;
    }
    default:
      co_return std::unexpected(refused("socks5: unknown address type " + std::to_string(type)));
  }
  // The bound address is read into reply only to take it off the stream; its content is not used.
  co_return co_await ex.read_exactly(bound, reply);
}

asio::awaitable<std::expected<void, LiveClientError>> socks5(
    Exchange& ex, std::string_view host, std::uint16_t port, const std::optional<ProxyCredentials>& credentials) {
  auto greeted = co_await socks5_greet(ex, credentials);
  if (!greeted) co_return greeted;
  co_return co_await socks5_connect(ex, host, port);
}

std::string unbracketed(std::string_view host) {
  // Strips the brackets of a literal such as "[::1]", so the resolver gets a bare address.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return std::string(host);
}

// Each resolved address in turn until one accepts; the error of the last one otherwise. The
// sockets are opened close-on-exec, so programs the application starts do not inherit them.
asio::awaitable<boost::system::error_code> connect_first(tcp::socket& socket, tcp::resolver::results_type addresses) {
  // Starts as host_not_found, so an empty address list returns that code.
  boost::system::error_code last = asio::error::host_not_found;
  for (const auto& entry : addresses) {
    const tcp::endpoint endpoint = entry.endpoint();
    boost::system::error_code ignored;
    // Closes the previous attempt's socket before a new descriptor is assigned to it.
    socket.close(ignored);
    const int fd = ::socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
      last.assign(errno, boost::system::system_category());
      continue;
    }
    // If assign fails, the socket does not own fd, so the descriptor is closed here.
    socket.assign(endpoint.protocol(), fd, last);
    if (last) {
      ::close(fd);
      continue;
    }
    auto [ec] = co_await socket.async_connect(endpoint, nothrow);
    if (!ec) co_return ec;
    last = ec;
  }
  co_return last;
}

}  // namespace

std::uint16_t proxy_default_port(const Url& proxy) {
  // An explicit port wins. Otherwise http gets 8080, https gets 443, and any other scheme gets
  // 1080.
  if (proxy.port) return *proxy.port;
  if (proxy.scheme == "http") return 8080;
  if (proxy.scheme == "https") return 443;
  return 1080;
}

std::expected<std::optional<ProxyCredentials>, LiveClientError> proxy_credentials(const Url& proxy) {
  // Without a user name there are no credentials at all, even if the URL carries a password.
  if (proxy.username.empty()) return std::nullopt;
  ProxyCredentials c{percent_decode(proxy.username), percent_decode(proxy.password)};
  // The password is checked before the user name, so when both are bad the password's fault is the
  // one reported.
  for (const std::string* value : {&c.password, &c.username}) {
    if (auto fault = utf8_fault(*value)) return std::unexpected(error::InvalidUrl{"proxy credentials: " + *fault});
  }
  return c;
}

asio::awaitable<std::expected<tcp::socket, std::error_code>> connect_tcp(
    std::string_view host, std::uint16_t port, std::chrono::milliseconds step_timeout) {
  auto executor = co_await asio::this_coro::executor;
  tcp::resolver resolver(executor);
  auto resolve = [](tcp::resolver& r, std::string h, std::uint16_t p)
      -> asio::awaitable<std::pair<boost::system::error_code, tcp::resolver::results_type>> {
    auto [ec, results] = co_await r.async_resolve(h, std::to_string(p), nothrow);
    co_return std::pair{ec, std::move(results)};
  };
  // Resolving and connecting each get the full step timeout, so this call can take up to twice the
  // limit.
  auto found = co_await within(step_timeout, resolve(resolver, unbracketed(host), port));
  if (!found) co_return std::unexpected(std::make_error_code(std::errc::timed_out));
  if (found->first) co_return std::unexpected(std::error_code(found->first));
  // A successful resolve with no results gets its own Io code instead of a system one.
  if (found->second.empty()) co_return std::unexpected(no_address());

  tcp::socket socket(executor);
  auto connected = co_await within(step_timeout, connect_first(socket, std::move(found->second)));
  if (!connected) co_return std::unexpected(std::make_error_code(std::errc::timed_out));
  if (*connected) co_return std::unexpected(std::error_code(*connected));
  co_return std::move(socket);
}

asio::awaitable<Tunnel> open_proxy_tunnel(std::string_view proxy_url, std::string_view host, std::uint16_t port,
                                          std::chrono::milliseconds step_timeout) {
  auto parsed = parse_url(proxy_url);
  if (!parsed) {
    co_return std::unexpected(error::InvalidUrl{"proxy url " + std::string(proxy_url) + ": " + parsed.error().message});
  }
  if (!parsed->host || parsed->host->empty()) {
    co_return std::unexpected(error::InvalidUrl{"proxy url has no host: " + std::string(proxy_url)});
  }
  const std::string& scheme = parsed->scheme;
  // The https scheme also goes through a CONNECT on the plain TCP socket.
  const bool connect_tunnel = scheme == "http" || scheme == "https";
  // socks5 and socks5h are handled alike: the target host name is always sent for the proxy to
  // resolve.
  if (!connect_tunnel && scheme != "socks5" && scheme != "socks5h") {
    co_return std::unexpected(
        error::InvalidUrl{"unsupported proxy scheme '" + scheme + "' (http, https, socks5, socks5h)"});
  }
  auto credentials = proxy_credentials(*parsed);
  if (!credentials) co_return std::unexpected(std::move(credentials.error()));

  // The connection goes to the proxy; host and port are the target, passed on in the tunnel
  // request.
  auto socket = co_await connect_tcp(*parsed->host, proxy_default_port(*parsed), step_timeout);
  if (!socket) co_return std::unexpected(io(socket.error()));
  Exchange exchange{*socket, step_timeout};
  std::expected<void, LiveClientError> opened;
  if (connect_tunnel) {
    // The credentials are passed as an optional: when there are none, http_connect sends no
    // Proxy-Authorization header and socks5 offers only method 00.
    opened = co_await http_connect(exchange, host, port, *credentials);
  } else {
    opened = co_await socks5(exchange, host, port, *credentials);
  }
  if (!opened) co_return std::unexpected(std::move(opened.error()));
  co_return std::move(*socket);
}

}  // namespace gantrove::live::websocket
