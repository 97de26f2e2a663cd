// Which pages belong to the application: origins (scheme, host, port) of page URLs, read with the
// project's URL parser, and the one check that decides whether a page may load in a window and
// reach the bridge.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gantrove::desktop {

struct Origin {
  std::string scheme;                 // lower-case
  std::string host;                   // lower-case, never empty
  std::optional<std::uint16_t> port;  // the given port, else the scheme's default, else none

  bool operator==(const Origin&) const = default;
  // "scheme://host[:port]", the port left out when it is the scheme's default.
  std::string serialized() const;
};

// The origin of an absolute URL with a host; nullopt for anything else (relative text, "about:",
// "data:", "blob:", "file:" and URLs that do not parse).
std::optional<Origin> origin_of(std::string_view url);

// True when `url` is a page of the application: the app origin (kAppOrigin, no port) or, when the
// pages come from a development server, exactly that server's origin.
bool is_app_page(std::string_view url, const std::optional<Origin>& dev_origin);

// The URL a window asked to show `url` loads, with `base` the origin its pages come from (the app
// origin, or the development server's URL). Text that begins with a scheme ("data:",
// "javascript:", "https:" ...) is an absolute URL and stands as it is; "//host/p" takes the base's
// scheme; any other text is a path under the base. Only a result that `is_app_page` accepts is
// one of the application's pages: "data:text/html,..." is not one, whatever path it resembles.
std::string resolve_page_url(std::string_view url, std::string_view base);

// A page that frames inside the application's pages may show besides the app's own: one path of
// one origin, any query (the overlay server's "/overlay" for the overlay editor's preview). A
// main frame never shows it, and the bridge never reaches it (it is injected into top frames).
struct FramePage {
  Origin origin;
  std::string path;  // compared exactly, after the URL parser's normalisation
};

// True when `url` is one of `pages`.
bool is_frame_page(std::string_view url, const std::vector<FramePage>& pages);

}  // namespace gantrove::desktop
