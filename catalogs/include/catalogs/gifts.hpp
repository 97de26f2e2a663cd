// The gift catalogue: downloaded from Gantrove's web service, validated, and kept in a cache file
// in the application data directory. A cached copy younger than 12 hours spares the download; a
// cached copy of any age answers when the download fails.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gantrove::catalogs {

struct TikTokGift {
  std::uint64_t id = 0;
  std::string name;
  std::uint32_t coins = 0;
  std::string icon;  // an https URL, or empty
};

// The same shape is the feed, the cache file and the answer of "get_gift_catalog".
struct GiftCatalog {
  std::string updated_at;  // the feed's own time; never parsed
  std::uint64_t count = 0;
  std::vector<TikTokGift> gifts;
  bool verified = false;  // true only when downloaded and validated by this very call
};

inline constexpr std::string_view kGiftCacheFile = "gifts_cache.json";
inline constexpr std::string_view kGiftFeedPath = "/Gantrove/api/gifts.json";
inline constexpr std::size_t kGiftFeedLimit = 10'485'760;
inline constexpr std::chrono::hours kGiftCacheFreshFor{12};

// Where the feed is and how time is told. The application gives the build's service root and the
// system clock; tests give local servers, their authority and fixed clocks.
struct GiftFeed {
  std::string service_root;  // "https://host[:port]", without a path; empty: this build has no feed
  std::optional<std::string> trust_anchor_file;
  std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
};

// The reader of the feed and the cache file: unknown keys are skipped, a duplicate key, a missing
// key, a value of the wrong type (a fraction where an integer belongs) or trailing text refuse the
// whole text with a description that gives the line and column.
std::expected<GiftCatalog, std::string> read_gift_catalog(std::string_view json);

// Compact JSON with the keys in the order "updated_at", "count", "gifts", "verified" (and "id",
// "name", "coins", "icon" in each gift).
std::string write_gift_catalog(const GiftCatalog& catalog);

// Nothing, or the sentence of the first rule the catalogue breaks.
std::expected<void, std::string> validate_gift_catalog(const GiftCatalog& catalog);

// Writes the catalogue to `path` through a temporary file in the same directory, so readers see
// the old file or the new one and never a part of it.
std::expected<void, std::string> write_gift_cache(const std::filesystem::path& path, const GiftCatalog& catalog);

// The body of "get_gift_catalog". `data_dir` is the application data directory, or the reason it
// could not be found.
boost::asio::awaitable<std::expected<GiftCatalog, std::string>> get_gift_catalog(
    GiftFeed feed, std::expected<std::filesystem::path, std::string> data_dir, bool force_refresh);

}  // namespace gantrove::catalogs
