/*
 * Parses absolute URL strings into Url fields and resolves references against a base URL.
 * parse_url strips the input, reads and lower-cases the scheme, cuts off the fragment and then the
 * query, splits the authority into userinfo, host and port, and finally builds either a
 * dot-resolved path or an opaque one. Hosts go through parse_host: bracketed IPv6 is checked by
 * inet_pton and written back in short form, and special-scheme domains are percent-decoded,
 * lower-cased and turned into dotted IPv4 when they end in a number. The relative overload builds
 * an absolute string from the base's origin, path and query and parses it again; href joins the
 * fields back together.
 */
#include "common/url.hpp"

#include "common/text.hpp"

#include <arpa/inet.h>

#include <array>
#include <cstring>
#include <vector>

namespace gantrove {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects a character that passes is_hex: 'B' is lowered to 'b' and gives 'b' - 'a' + 10 = 11.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  return text::ascii_lower(c) - 'a' + 10;
}

bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// Each set names the ASCII characters that in_set escapes for one URL component, on top of the
// controls and non-ASCII bytes that every set escapes.
enum class EncodeSet { C0, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_set(unsigned char c, EncodeSet set) {
  // Each byte is tested on its own, so a multi-byte UTF-8 character becomes one %XX triple per
  // byte.
  if (c < 0x20 || c > 0x7e) return true;  // C0 controls, DEL and every non-ASCII byte
  auto any = [c](std::string_view chars) { return chars.find(static_cast<char>(c)) != std::string_view::npos; };
  switch (set) {
    case EncodeSet::C0: return false;
    case EncodeSet::Fragment: return any(" \"<>`");
    case EncodeSet::Query: return any(" \"#<>");
    case EncodeSet::SpecialQuery: return any(" \"#<>'");
    case EncodeSet::Path: return any(" \"#<>?`{}");
    case EncodeSet::Userinfo: return any(" \"#<>?`{}/:;=@[\\]^|");
  }
  return false;
}

// Appends bytes unchanged unless in_set picks them, which are written as upper-case %XX: with the
// Path set, "a b" becomes "a%20b".
void append_encoded(std::string& out, std::string_view in, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : in) {
    auto c = static_cast<unsigned char>(ch);
    if (in_set(c, set)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
}

std::string encoded(std::string_view in, EncodeSet set) {
  std::string out;
  append_encoded(out, in, set);
  return out;
}

// One part of an IPv4 address in decimal, octal (leading 0) or hexadecimal (0x) notation.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  // "0x1F" reads as 31 and "017" as 15, while a lone "0" stays decimal. "0x" strips to nothing, so
  // the loop never runs and the result is 0; "08" fails because 8 is not an octal digit.
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : s) {
    int digit;
    if (radix == 16 && is_hex(c)) digit = hex_value(c);
    else if (is_digit(c) && c - '0' < radix) digit = c - '0';
    else return std::nullopt;
    value = value * radix + digit;
    // Clamping to 2^32 keeps long digit strings from overflowing while still failing every later
    // range check.
    if (value > 0xFFFFFFFFull) value = 0x100000000ull;  // stays out of range, never wraps
  }
  return value;
}

// Always returns at least one part. Empty input gives one empty part, "a..b" gives "a", "", "b",
// and a trailing separator leaves an empty last part, so callers may call back() safely.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

// One trailing dot is ignored, so "1.2.3." is judged by "3". "example.com" ends in "com" and is
// not a number, and a bare "0x" counts as a hex number.
bool ends_in_a_number(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (last.empty()) return false;
  bool all_digits = true;
  for (char c : last) all_digits = all_digits && is_digit(c);
  if (all_digits) return true;
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
    for (char c : last.substr(2))
      if (!is_hex(c)) return false;
    return true;
  }
  return false;
}

std::expected<std::string, UrlError> parse_ipv4(std::string_view host) {
  auto parts = split(host, '.');
  // A single trailing dot is allowed and dropped before counting parts.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::unexpected(UrlError{"invalid IPv4 address"});
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::unexpected(UrlError{"invalid IPv4 address"});
    numbers.push_back(*n);
  }
  // Every part except the last must fit in one byte; the last fills all the bytes that remain.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::unexpected(UrlError{"invalid IPv4 address"});
  std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::unexpected(UrlError{"invalid IPv4 address"});
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string((address >> 24) & 255) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// Leaves validation to inet_pton, then prints the sixteen bytes as eight lower-case hex pieces
// without leading zeros, with one zero run compressed.
std::expected<std::string, UrlError> parse_ipv6(std::string_view inside) {
  std::string text(inside);
  std::array<unsigned char, 16> bytes{};
  if (text.empty() || inet_pton(AF_INET6, text.c_str(), bytes.data()) != 1)
    return std::unexpected(UrlError{"invalid IPv6 address"});
  std::array<unsigned, 8> pieces{};
  for (int i = 0; i < 8; ++i) pieces[i] = (bytes[2 * i] << 8) | bytes[2 * i + 1];
  // The first longest run of two or more zero pieces is compressed to "::".
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (pieces[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    // ignore0 skips the remaining zeros of the compressed run; it is cleared at the first non-zero
    // piece after it.
    if (ignore0 && pieces[i] == 0) continue;
    ignore0 = false;
    if (i == best) {
      // The piece before the run already ended in ":", so one more ":" makes "::"; a run that
      // starts at piece 0 needs both colons here.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string piece;
    unsigned v = pieces[i];
    do {
      piece.insert(piece.begin(), kHex[v & 15]);
      v >>= 4;
    } while (v);
    out += piece;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// Checks run in this order: brackets mean IPv6 for any scheme, non-special hosts are opaque, and
// only special hosts are decoded and treated as domains.
std::expected<std::string, UrlError> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::unexpected(UrlError{"invalid IPv6 address"});
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  // Opaque hosts keep their case and percent-escapes, and only controls and non-ASCII bytes get
  // encoded.
  if (!special) {
    for (char c : input)
      if (c == '\0' || std::string_view("\t\n\r #/:<>?@[\\]^|").find(c) != std::string_view::npos)
        return std::unexpected(UrlError{"invalid host"});
    return encoded(input, EncodeSet::C0);
  }
  // Decoding comes before the checks, so "%41" passes as "A" and is lowered to "a", while an
  // escape that decodes to a forbidden byte, or a "%" left undecoded, is refused.
  std::string domain = percent_decode(input);
  for (char& c : domain) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) return std::unexpected(UrlError{"unsupported international host name"});
    if (u < 0x20 || u == 0x7f || std::string_view(" #%/:<>?@[\\]^|").find(c) != std::string_view::npos)
      return std::unexpected(UrlError{"invalid host"});
    c = text::ascii_lower(c);
  }
  if (domain.empty()) return std::unexpected(UrlError{"empty host"});
  if (ends_in_a_number(domain)) return parse_ipv4(domain);
  return domain;
}

bool single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
// The only two-character form is ".."; every encoded form is at least four characters and is
// compared in lower case.
bool double_dot(std::string_view s) {
  if (s.size() == 2) return s == "..";
  std::string l = text::ascii_lower(s);
  return l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// A hierarchical path: separators "/" (and "\" for special schemes), dot segments resolved.
std::string parse_path(std::string_view input, bool special) {
  auto is_sep = [special](char c) { return c == '/' || (special && c == '\\'); };
  if (!input.empty() && is_sep(input.front())) input.remove_prefix(1);
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (true) {
    std::size_t end = start;
    while (end < input.size() && !is_sep(input[end])) ++end;
    std::string_view segment = input.substr(start, end - start);
    bool at_end = end >= input.size();
    if (double_dot(segment)) {
      // ".." at the root has nothing to remove and is simply dropped.
      if (!segments.empty()) segments.pop_back();
      if (at_end) segments.emplace_back();
    } else if (single_dot(segment)) {
      if (at_end) segments.emplace_back();
    } else {
      segments.push_back(encoded(segment, EncodeSet::Path));
    }
    if (at_end) break;
    start = end + 1;
  }
  std::string path;
  for (const auto& s : segments) path += "/" + s;
  return path;
}

// Leading and trailing C0 controls and spaces go; tabs and newlines anywhere go.
std::string cleaned_input(std::string_view raw) {
  while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
  while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
  std::string cleaned;
  cleaned.reserve(raw.size());
  for (char c : raw)
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  return cleaned;
}

// The scheme of an absolute URL in lower case, or nothing when the input is a relative reference.
std::optional<std::string> scheme_of(std::string_view in) {
  if (in.empty() || !is_alpha(in[0])) return std::nullopt;
  std::string scheme;
  for (char c : in) {
    // The scheme is everything before the first ":", so "mailto:x:y" gives "mailto".
    if (c == ':') return scheme;
    if (!(is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) return std::nullopt;
    scheme += text::ascii_lower(c);
  }
  // Reached when there is no ":" at all: the input is a relative reference.
  return std::nullopt;
}

// "scheme://userinfo@host:port" of a URL with a host.
std::string origin_part(const Url& url) {
  std::string out = url.scheme + "://";
  if (!url.username.empty() || !url.password.empty()) {
    out += url.username;
    if (!url.password.empty()) out += ":" + url.password;
    out += "@";
  }
  out += *url.host;
  if (url.port) out += ":" + std::to_string(*url.port);
  return out;
}

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// A "%" not followed by two hex digits is copied unchanged, so "%4" and "%zz" survive as written.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool Url::special() const { return is_special_scheme(scheme); }

// Accepts only the form parse_ipv4 writes: four decimal parts, each 0 to 255, with no leading
// zeros.
bool Url::host_is_ipv4() const {
  if (!host) return false;
  auto parts = split(*host, '.');
  if (parts.size() != 4) return false;
  for (auto p : parts) {
    if (p.empty() || p.size() > 3 || (p.size() > 1 && p[0] == '0')) return false;
    int v = 0;
    for (char c : p) {
      if (!is_digit(c)) return false;
      v = v * 10 + (c - '0');
    }
    if (v > 255) return false;
  }
  return true;
}

std::optional<std::uint16_t> Url::effective_port() const { return port ? port : default_port(scheme); }

std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  } else if (path.starts_with("//")) {
    out += "/.";
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::expected<Url, UrlError> parse_url(std::string_view raw) {
  const std::string cleaned = cleaned_input(raw);
  std::string_view in = cleaned;

  Url url;
  auto colon = in.find(':');
  // A digit, "+" or other non-letter first character means no scheme, and the input is reported as
  // relative.
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(in[0]))
    return std::unexpected(UrlError{"relative URL without a base"});
  for (std::size_t i = 0; i < colon; ++i) {
    char c = in[i];
    if (!(is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.'))
      return std::unexpected(UrlError{"invalid scheme"});
    url.scheme += text::ascii_lower(c);
  }
  in.remove_prefix(colon + 1);
  const bool special = url.special();

  // Fragment and query come off the end first: neither can contain the other's start.
  if (auto hash = in.find('#'); hash != std::string_view::npos) {
    // Everything after the first "#" is the fragment, "?" included, so the query is searched for
    // only in what comes before it.
    url.fragment = encoded(in.substr(hash + 1), EncodeSet::Fragment);
    in = in.substr(0, hash);
  }
  if (auto q = in.find('?'); q != std::string_view::npos) {
    url.query = encoded(in.substr(q + 1), special ? EncodeSet::SpecialQuery : EncodeSet::Query);
    in = in.substr(0, q);
  }

  auto is_sep = [special](char c) { return c == '/' || (special && c == '\\'); };
  bool has_authority = false;
  if (url.scheme == "file") {
    if (in.size() >= 2 && is_sep(in[0]) && is_sep(in[1])) {
      in.remove_prefix(2);
      has_authority = true;
    } else {
      url.host = "";
    }
  } else if (special) {
    while (!in.empty() && is_sep(in.front())) in.remove_prefix(1);
    has_authority = true;
  } else if (in.starts_with("//")) {
    in.remove_prefix(2);
    has_authority = true;
  }

  if (has_authority) {
    // "?" and "#" were already cut off, so the authority ends at the first separator or at the end
    // of the input.
    std::size_t end = 0;
    while (end < in.size() && !is_sep(in[end])) ++end;
    std::string_view authority = in.substr(0, end);
    in.remove_prefix(end);
    // The last "@" splits: in "a@b@host" the user info is "a@b", and its inner "@" is escaped by
    // the Userinfo set.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      if (url.scheme == "file") return std::unexpected(UrlError{"file URL with credentials"});
      std::string_view userinfo = authority.substr(0, at);
      authority.remove_prefix(at + 1);
      // Only the first ":" separates the username from the password; later colons are escaped as
      // part of the password.
      auto c = userinfo.find(':');
      url.username = encoded(userinfo.substr(0, c), EncodeSet::Userinfo);
      if (c != std::string_view::npos) url.password = encoded(userinfo.substr(c + 1), EncodeSet::Userinfo);
      if (authority.empty()) return std::unexpected(UrlError{"credentials without a host"});
    }
    // The host ends at the first ":" outside brackets.
    std::size_t host_end = 0;
    bool in_brackets = false;
    for (; host_end < authority.size(); ++host_end) {
      char c = authority[host_end];
      if (c == '[') in_brackets = true;
      if (c == ']') in_brackets = false;
      if (c == ':' && !in_brackets) break;
    }
    std::string_view host_text = authority.substr(0, host_end);
    // A ":" followed by nothing leaves the port unset.
    if (host_end < authority.size()) {
      std::string_view port_text = authority.substr(host_end + 1);
      if (url.scheme == "file" && !port_text.empty()) return std::unexpected(UrlError{"file URL with a port"});
      if (!port_text.empty()) {
        std::uint32_t port = 0;
        for (char c : port_text) {
          if (!is_digit(c)) return std::unexpected(UrlError{"invalid port"});
          port = port * 10 + (c - '0');
          // Checked after each digit, so no run of digits can overflow the 32-bit accumulator.
          if (port > 65535) return std::unexpected(UrlError{"port out of range"});
        }
        if (host_text.empty()) return std::unexpected(UrlError{"port without a host"});
        if (default_port(url.scheme) != port) url.port = static_cast<std::uint16_t>(port);
      }
    }
    if (host_text.empty()) {
      if (special && url.scheme != "file") return std::unexpected(UrlError{"empty host"});
      url.host = "";
    } else {
      auto host = parse_host(host_text, special);
      if (!host) return std::unexpected(host.error());
      // "localhost" in a file URL becomes the empty host.
      if (url.scheme == "file" && *host == "localhost") host->clear();
      url.host = std::move(*host);
    }
  }

  // Hierarchical paths apply to special schemes, to URLs with a host and to paths starting with
  // "/"; a non-special URL with a host and nothing after it keeps the path Url gives by default.
  if (special || url.host || (!in.empty() && in.front() == '/')) {
    if (special || !in.empty()) url.path = parse_path(in, special);
  } else {
    url.path = encoded(in, EncodeSet::C0);  // opaque path ("mailto:someone")
  }
  return url;
}

std::expected<Url, UrlError> parse_url(std::string_view input, const Url& base) {
  // Only special non-file bases with a host have an origin that origin_part can rebuild.
  if (!base.special() || base.scheme == "file" || !base.host)
    return std::unexpected(UrlError{"the base URL cannot take relative references"});
  const std::string cleaned = cleaned_input(input);
  std::string_view in = cleaned;
  auto is_sep = [](char c) { return c == '/' || c == '\\'; };
  auto two_separators = [&](std::string_view s) { return s.size() >= 2 && is_sep(s[0]) && is_sep(s[1]); };

  if (auto scheme = scheme_of(in)) {
    // Another scheme, or the base's own followed by "//", stands alone; "https:p" on an https page
    // is relative, as in browsers.
    std::string_view rest = in.substr(scheme->size() + 1);
    if (*scheme != base.scheme || two_separators(rest)) return parse_url(in);
    in = rest;
  }
  // "//other/x" keeps only the base's scheme and replaces everything else.
  if (two_separators(in)) return parse_url(base.scheme + ":" + std::string(in));

  const std::string origin = origin_part(base);
  const std::string base_query = base.query ? "?" + *base.query : "";
  // Empty input gives the base without its fragment.
  if (in.empty()) return parse_url(origin + base.path + base_query);
  // "/" or "\" at the start replaces the whole path, query and fragment of the base.
  if (is_sep(in.front())) return parse_url(origin + std::string(in));
  // A query replaces the base's query and drops its fragment; a fragment keeps both path and
  // query.
  if (in.front() == '?') return parse_url(origin + base.path + std::string(in));
  if (in.front() == '#') return parse_url(origin + base.path + base_query + std::string(in));
  // A path relative to the base's directory: its path up to and including the last "/".
  return parse_url(origin + base.path.substr(0, base.path.rfind('/') + 1) + std::string(in));
}

// Keeps letters, digits and "*-._", turns a space into "+" and escapes every other byte as
// upper-case %XX: "a b&c" becomes "a+b%26c".
std::string form_urlencode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (is_alpha(ch) || is_digit(ch) || ch == '*' || ch == '-' || ch == '.' || ch == '_') {
      out += ch;
    } else if (ch == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace gantrove
