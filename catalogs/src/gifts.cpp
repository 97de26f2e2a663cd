// "get_gift_catalog": the cache file, its age, the download and the fallback to the cache.
#include "catalogs/gifts.hpp"

#include "common/http_client.hpp"
#include "files.hpp"

#include <sys/stat.h>

namespace gantrove::catalogs {
namespace {

using Clock = std::chrono::system_clock;

// Our own file, but anyone may replace it: a valid catalogue is far below this even with every
// text escaped.
constexpr std::size_t kCacheFileLimit = 64 * 1024 * 1024;

// The cached copy, or nothing when the file is missing, unreadable, unparsable or invalid.
std::optional<GiftCatalog> load_cache(const std::filesystem::path& path) {
  // read_regular_file refuses anything that is not a regular file, or larger than 64 MiB. Each
  // failure here only means there is no cached copy.
  auto text = files::read_regular_file(path, kCacheFileLimit);
  if (!text) return std::nullopt;
  auto catalog = read_gift_catalog(*text);
  if (!catalog) return std::nullopt;
  // Whatever the file says, a cached copy is never reported as verified.
  catalog->verified = false;
  if (!validate_gift_catalog(*catalog)) return std::nullopt;
  return std::move(*catalog);
}

// Fresh: modified at most 12 hours ago (strictly less) and not in the future, to the nanosecond.
bool fresh(const std::filesystem::path& path, Clock::time_point now) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  // st_mtim holds seconds and nanoseconds since the epoch, converted here to the system clock's
  // duration.
  const auto modified = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
  const auto age = now - modified;
  // A modification time in the future gives a negative age and counts as stale. An age of
  // 11:59:59.999 is fresh; exactly 12:00:00 is not.
  return age >= Clock::duration::zero() && age < kGiftCacheFreshFor;
}

std::string system_text(const std::error_code& error) { return error.message(); }

std::string transfer_failure(const http_client::Failure& failure) {
  switch (failure.kind) {
    case http_client::FailureKind::TooLarge: return "Gift catalog is larger than expected.";
    case http_client::FailureKind::Body: return "Could not read gift catalog: " + failure.text;
    // NoReply and Aborted fall through to the general "could not reach" sentence.
    case http_client::FailureKind::NoReply:
    case http_client::FailureKind::Aborted: break;
  }
  return "Could not reach the gift catalog: " + failure.text;
}

boost::asio::awaitable<std::expected<GiftCatalog, std::string>> download(const GiftFeed& feed) {
  // An empty root fails without making any request.
  if (feed.service_root.empty()) co_return std::unexpected("This build has no gift catalog service address.");
  http_client::Request request;
  request.url = feed.service_root + std::string(kGiftFeedPath);
  request.timeout = std::chrono::seconds(10);
  request.max_body_bytes = kGiftFeedLimit;
  request.stop_at_error_status = true;
  request.trust_anchor_file = feed.trust_anchor_file;

  auto reply = co_await http_client::fetch(std::move(request));
  if (!reply) co_return std::unexpected(transfer_failure(reply.error()));
  // Statuses 400 to 599 fail with their own text; every other status goes on to parsing.
  if (reply->status >= 400 && reply->status <= 599) {
    co_return std::unexpected("Gift catalog server returned an error: " +
                              http_client::status_error_text(reply->status, reply->url));
  }
  auto catalog = read_gift_catalog(reply->body);
  if (!catalog) co_return std::unexpected("Gift catalog is invalid: " + catalog.error());
  // Validation runs before verified is set, so only a catalogue that passed every rule is marked
  // verified.
  if (auto valid = validate_gift_catalog(*catalog); !valid) co_return std::unexpected(valid.error());
  catalog->verified = true;
  co_return std::move(*catalog);
}

}  // namespace

std::expected<void, std::string> write_gift_cache(const std::filesystem::path& path, const GiftCatalog& catalog) {
  const std::filesystem::path dir = path.parent_path();
  // A bare file name has no parent directory to write into.
  if (dir.empty()) return std::unexpected("Gift cache directory is unavailable.");
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return std::unexpected("Could not create gift cache: " + system_text(error));
  // The temporary is created in the target's own directory, so the rename below stays on one file
  // system.
  auto temp = files::TempFile::create(dir);
  if (!temp) return std::unexpected("Could not create gift cache file: " + system_text(temp.error()));
  if (auto written = temp->write_all(write_gift_catalog(catalog)); !written)
    return std::unexpected("Could not write gift cache: " + system_text(written.error()));
  if (auto moved = temp->move_to(path); !moved)
    return std::unexpected("Could not replace gift cache: " + system_text(moved.error()));
  return {};
}

boost::asio::awaitable<std::expected<GiftCatalog, std::string>> get_gift_catalog(
    GiftFeed feed, std::expected<std::filesystem::path, std::string> data_dir, bool force_refresh) {
  if (!data_dir) co_return std::unexpected("Could not locate Gantrove's data directory: " + data_dir.error());
  const std::filesystem::path cache_path = *data_dir / kGiftCacheFile;
  std::optional<GiftCatalog> cached = load_cache(cache_path);
  // A forced refresh skips the age check, but `cached` stays loaded as the fallback below. Age is
  // measured with the feed's injected clock.
  if (!force_refresh && cached && fresh(cache_path, feed.now())) co_return std::move(*cached);

  auto downloaded = co_await download(feed);
  if (downloaded) {
    // A download is answered only once it has been written to the cache.
    auto written = write_gift_cache(cache_path, *downloaded);
    if (written) co_return std::move(*downloaded);
    // The write's error replaces the downloaded catalogue, so when no cache loaded, that error is
    // what the caller gets.
    downloaded = std::unexpected(std::move(written.error()));
  }
  // Any failure of the download or the cache write: the cached copy of any age, if one loaded.
  if (cached) co_return std::move(*cached);
  // Reached only when `downloaded` holds an error, from either the download or the cache write.
  co_return std::unexpected(std::move(downloaded.error()));
}

}  // namespace gantrove::catalogs
