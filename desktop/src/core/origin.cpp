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

bool is_app_page(std::string_view url, const std::optional<Origin>& dev_origin) {
  static const Origin kApp = *origin_of(kAppOrigin);
  auto origin = origin_of(url);
  if (!origin) return false;
  return *origin == kApp || (dev_origin && *origin == *dev_origin);
}

}  // namespace gantrove::desktop
