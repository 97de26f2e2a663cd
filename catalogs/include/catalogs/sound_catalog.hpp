// The MyInstants sound catalogue: list and search pages fetched one at a time, scraped into
// `SoundPage`s and kept for ten minutes in the overlay server state's result cache.
#pragma once

#include "catalogs/sound_page.hpp"
#include "common/http_client.hpp"
#include "common/url.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace gantrove::catalogs {

inline constexpr std::string_view kMyInstantsRoot = "https://www.myinstants.com";
inline constexpr std::string_view kSoundCatalogUserAgent = "Gantrove sound catalogue (https://gantrove.app)";
inline constexpr std::size_t kMyInstantsPageLimit = 5'242'880;
inline constexpr std::chrono::seconds kSoundPageLifetime{600};
inline constexpr std::size_t kSoundPageCacheEntries = 80;

// The site and the clocks. The application uses the defaults; tests point the site at a local
// server with its own authority and drive the clock by hand.
struct MyInstantsSite {
  std::string root{kMyInstantsRoot};  // "https://" + the web host (+ a port in tests), no path
  std::optional<std::string> trust_anchor_file;
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  // Hostile markup can make an HTML parse take minutes or gigabytes; past these the page is refused.
  std::chrono::milliseconds parse_time_limit{10'000};
};

// Compact JSON with the keys in this order: {"page", "totalPages", "hasNext", "data": [{"id",
// "title", "url", "mp3"}]}, nulls included.
std::string write_sound_page(const SoundPage& page);

// Parses the HTML of one list page into its sounds and page count, as a browser would read the
// page (WHATWG HTML parsing, links resolved against `site_root`). A card without everything it
// needs is skipped; the only failure is a page past the parser's time or memory limit.
std::expected<SoundPage, std::string> parse_myinstants_page(
    std::string_view html, std::uint32_t page, const Url& site_root,
    std::chrono::milliseconds time_limit = std::chrono::seconds(10));

// The client of "myinstants_list": one per process, shared by every call.
class SoundCatalog {
 public:
  explicit SoundCatalog(MyInstantsSite site = {});

  // The body of "myinstants_list": checks the arguments, answers from `cache` when it can, else
  // fetches, parses and stores the page. A poisoned cache lock means working without the cache.
  boost::asio::awaitable<std::expected<SoundPage, std::string>> list(SoundPageCache& cache, std::string kind,
                                                                     std::string query, std::uint32_t page) const;

 private:
  boost::asio::awaitable<std::expected<SoundPage, std::string>> fetch_page(std::string url, std::uint32_t page) const;

  MyInstantsSite site_;
  std::optional<Url> root_;  // the parsed site root; nothing when it does not parse
  // Every fetch goes through it, so pages fetched one after another reuse the site's connection.
  std::shared_ptr<http_client::Client> client_ = std::make_shared<http_client::Client>();
};

}  // namespace gantrove::catalogs
