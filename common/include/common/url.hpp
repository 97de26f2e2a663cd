// URL parsing after the WHATWG URL standard, for absolute URLs: scheme, userinfo, host, port, path,
// query and fragment. Special schemes (http, https, ws, wss, ftp, file) get the standard's host
// processing: percent-decoded, lower-cased, IPv4 addresses in any accepted notation turned into
// dotted form, IPv6 addresses bracketed and compressed. Internationalised domain names are not
// supported (a non-ASCII host fails to parse). Relative references resolve against a base whose
// scheme is special.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace gantrove {

struct Url {
  std::string scheme;                   // lower-case, without ":"
  std::string username;                 // percent-encoded as in the serialized URL
  std::string password;
  std::optional<std::string> host;      // absent for URLs without authority ("mailto:x")
  std::optional<std::uint16_t> port;    // absent when not given or equal to the scheme's default
  std::string path;                     // "/a/b" (dot segments resolved) or an opaque path
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  bool special() const;
  // The host is an IPv4 address (dotted form).
  bool host_is_ipv4() const;
  // The given port, else the scheme's default port, else nullopt.
  std::optional<std::uint16_t> effective_port() const;
  // The serialized URL.
  std::string href() const;
};

struct UrlError {
  std::string message;
};

std::expected<Url, UrlError> parse_url(std::string_view input);

// `input` resolved against `base` as a browser resolves a link on a page at `base`: absolute URLs
// stand alone; "//host/p", "/p", "p", "?q", "#f" and "" take what they lack from the base. The
// base must have a special scheme and a host.
std::expected<Url, UrlError> parse_url(std::string_view input, const Url& base);

// The application/x-www-form-urlencoded byte serializer: ASCII letters, digits and "*-._" stay,
// a space becomes "+", every other byte becomes "%" and two upper-case hexadecimal digits.
std::string form_urlencode(std::string_view text);

// The default port of a special scheme, or nullopt.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// "%" followed by two hexadecimal digits (either case) becomes that byte; any other "%" stays.
std::string percent_decode(std::string_view text);

}  // namespace gantrove
