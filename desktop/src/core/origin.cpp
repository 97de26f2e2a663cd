#include "desktop/origin.hpp"

#include "common/text.hpp"
#include "common/url.hpp"
#include "desktop/core.hpp"

namespace gantrove::desktop {

std::string Origin::serialized() const {
  Url url;
  url.scheme = scheme;
  url.host = host;
  if (port != default_port(scheme)) url.port = port;
  return url.href();
}

std::optional<Origin> origin_of(std::string_view text) {
  auto url = parse_url(text);
  if (!url || !url->host || url->host->empty()) return std::nullopt;
  // The parser lower-cases the hosts of http(s) URLs only; the app scheme's host compares
  // without case too, as it always has.
  return Origin{url->scheme, text::ascii_lower(*url->host), url->effective_port()};
}

bool is_frame_page(std::string_view text, const std::vector<FramePage>& pages) {
  auto url = parse_url(text);
  auto origin = origin_of(text);
  if (!url || !origin) return false;
  for (const auto& page : pages) {
    if (page.origin == *origin && page.path == url->path) return true;
  }
  return false;
}

namespace {

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A URL's scheme as browsers read it: an ASCII letter, then letters, digits, "+", "-" or ".", then ":".
bool starts_with_scheme(std::string_view text) {
  if (text.empty() || !ascii_letter(text[0])) return false;
  for (char c : text.substr(1)) {
    if (c == ':') return true;
    if (!ascii_letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

}  // namespace

std::string resolve_page_url(std::string_view url, std::string_view base) {
  // As a browser reads a URL: tabs and line breaks anywhere, and leading controls and spaces, are
  // not part of it.
  std::string text;
  for (char c : url)
    if (c != '\t' && c != '\n' && c != '\r') text += c;
  std::size_t lead = 0;
  while (lead < text.size() && static_cast<unsigned char>(text[lead]) <= ' ') ++lead;
  text.erase(0, lead);
  if (starts_with_scheme(text)) return text;
  std::string_view root = base;
  if (text.starts_with("//")) return std::string(root.substr(0, root.find(':') + 1)) + text;
  while (root.ends_with('/')) root.remove_suffix(1);
  std::string_view path = text;
  while (path.starts_with('/')) path.remove_prefix(1);
  return std::string(root) + "/" + std::string(path);
}

bool is_app_page(std::string_view url, const std::optional<Origin>& dev_origin) {
  static const Origin kApp = *origin_of(kAppOrigin);
  auto origin = origin_of(url);
  if (!origin) return false;
  return *origin == kApp || (dev_origin && *origin == *dev_origin);
}

}  // namespace gantrove::desktop
