// URL scope patterns are matched component by component against the parsed URL, never as text:
// "http://10.*.*.*:*/*" must not admit "http://10.1.2.3.evil.example/" nor
// "http://10.0.0.1@evil.example/".
//
// Pattern form: scheme "://" host [":" port] path
//   host  "*" alone: any host; a leading "*" label: one or more labels ("*.local"); any other "*"
//         label: exactly one label. A pattern of four numeric or "*" labels matches IPv4 hosts only.
//   port  "*": any port; a number: that port; left out: any port (as in the URL Pattern standard).
//   path  "*" matches any run of characters.
// Query and fragment are not constrained.
//
// The URL parser reads "\" as "/" in http(s) URLs, as browsers do, but libcurl does not: to curl,
// "http://10.0.0.1\@evil.example/" is a request to evil.example. A URL with a backslash before its
// query or fragment is therefore refused; the request itself should go to the parsed URL's href().
#include "desktop/scope.hpp"

#include "common/text.hpp"
#include "common/url.hpp"

#include <optional>
#include <string>
#include <vector>

namespace gantrove::desktop {
namespace {

struct Pattern {
  std::string scheme;
  std::string host;
  std::optional<std::string> port;  // nullopt: any
  std::string path;
};

std::optional<Pattern> parse_pattern(std::string_view text) {
  auto sep = text.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  Pattern p;
  p.scheme = text::ascii_lower(text.substr(0, sep));
  text.remove_prefix(sep + 3);
  auto slash = text.find('/');
  std::string_view authority = text.substr(0, slash);
  p.path = slash == std::string_view::npos ? "/" : std::string(text.substr(slash));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  std::size_t colon = authority.front() == '[' ? authority.find("]:") : authority.rfind(':');
  if (colon != std::string_view::npos && authority.front() == '[') ++colon;
  std::string_view host = authority.substr(0, colon);
  if (colon != std::string_view::npos) {
    std::string_view port = authority.substr(colon + 1);
    if (port.empty()) return std::nullopt;
    if (port != "*") p.port = std::string(port);
  }
  p.host = text::ascii_lower(host);
  return p;
}

std::vector<std::string_view> labels(std::string_view host) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    auto dot = host.find('.', start);
    out.push_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

bool numeric_pattern(const std::vector<std::string_view>& pattern) {
  if (pattern.size() != 4) return false;
  for (auto label : pattern) {
    if (label.empty()) return false;
    if (label == "*") continue;
    for (char c : label)
      if (c < '0' || c > '9') return false;
  }
  return true;
}

bool host_matches(std::string_view pattern_host, const Url& url) {
  if (!url.host || url.host->empty()) return false;
  const std::string& host = *url.host;
  if (pattern_host == "*") return true;
  if (host.front() == '[') return pattern_host == host;  // IPv6: only the literal address
  auto pattern = labels(pattern_host);
  auto actual = labels(host);
  if (numeric_pattern(pattern) && !url.host_is_ipv4()) return false;
  std::size_t skip = 0;  // labels taken by a leading "*"
  if (pattern.size() > 1 && pattern.front() == "*") {
    if (actual.size() < pattern.size()) return false;
    skip = actual.size() - pattern.size();
  } else if (actual.size() != pattern.size()) {
    return false;
  }
  for (std::size_t i = 0; i < skip; ++i)
    if (actual[i].empty()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    std::string_view want = pattern[i];
    std::string_view got = actual[i + skip];
    if (got.empty()) return false;
    if (want != "*" && want != got) return false;
  }
  return true;
}

}  // namespace

bool url_matches_pattern(std::string_view pattern_text, std::string_view url_text) {
  auto pattern = parse_pattern(pattern_text);
  if (!pattern) return false;
  std::string_view before_query = url_text.substr(0, url_text.find_first_of("?#"));
  if (before_query.find('\\') != std::string_view::npos) return false;
  auto url = parse_url(url_text);
  if (!url || !url->host) return false;
  if (url->scheme != pattern->scheme) return false;
  if (!host_matches(pattern->host, *url)) return false;
  if (pattern->port) {
    auto port = url->effective_port();
    if (!port || std::to_string(*port) != *pattern->port) return false;
  }
  return text::glob_match(pattern->path, url->path);
}

}  // namespace gantrove::desktop
