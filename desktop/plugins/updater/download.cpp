/*
 * Fetches one URL over https only, into memory, under a byte cap, a stall limit, a redirect limit
 * and an optional total time, reporting progress through callbacks. curl hands each body chunk to
 * on_body. The Sink behind it reads the status and declared length on the first chunk, rejects
 * non-2xx bodies and stops the transfer once the cap is exceeded. https_get then judges the result
 * in a fixed order: oversize first, then a stopped driver, then a non-2xx status, then curl's own
 * error code.
 */
#include "download.hpp"

#include "common/curl.hpp"
#include "hooks.hpp"

#include <memory>

namespace gantrove::desktop::plugins::updater {
namespace {

constexpr long kConnectTimeoutMs = 30'000;
// A download that moves less than a byte a second for a minute has a dead peer.
constexpr long kStallSeconds = 60;
constexpr long kMaxRedirects = 10;

// Per-transfer state shared by on_body and https_get through CURLOPT_WRITEDATA. It keeps
// references, so limits and progress must outlive the transfer; as https_get's parameters, they
// do.
struct Sink {
  Sink(CURL* easy, const DownloadLimits& limits, const DownloadProgress& progress)
      : easy(easy), limits(limits), progress(progress) {}
  CURL* easy;
  const DownloadLimits& limits;
  const DownloadProgress& progress;
  std::string body;
  bool started = false;
  bool too_large = false;
  bool refused = false;  // a non-2xx answer: its body is not the download

  void start() {
    if (started) return;
    started = true;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    refused = status < 200 || status > 299;
    if (refused) return;
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // A declared length over the cap stops the download before any byte is kept. With a cap of
    // 1048576 and a Content-Length of 2000000, too_large is set and started is never reported. An
    // unknown length (-1) skips this check and is left to the running total in on_body.
    if (length > 0 && static_cast<std::uint64_t>(length) > limits.max_bytes) too_large = true;
    if (progress.started && !too_large)
      progress.started(length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
  }
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& sink = *static_cast<Sink*>(user);
  const std::size_t n = size * count;
  sink.start();
  // Returning 0 aborts the transfer. https_get then reports the HTTP status, because it checks the
  // status before curl's code.
  if (sink.refused) return 0;
  // With a cap of 100, a 90-byte body and a 20-byte chunk, the total of 110 exceeds the cap and
  // nothing is appended.
  if (sink.too_large || sink.body.size() + n > sink.limits.max_bytes) {
    sink.too_large = true;
    return 0;  // makes curl fail with a write error
  }
  sink.body.append(data, n);
  if (sink.progress.chunk) sink.progress.chunk(n);
  return n;
}

void configure(CURL* easy, const std::string& url, const DownloadLimits& limits, Sink& sink) {
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  // The transfer aborts after kStallSeconds below 1 byte per second.
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  // Without total_time, no overall timeout is set.
  if (limits.total_time) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total_time->count()));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
}

}  // namespace

std::expected<std::string, std::string> https_get(const std::string& url, const DownloadLimits& limits,
                                                  const DownloadProgress& progress) {
  char errors[CURL_ERROR_SIZE] = {};
  auto made = curl::make_easy(
      {.protocols = "https", .error_buffer = errors, .trust_anchor_file = detail::test_trust_anchor_file()});
  if (!made) return std::unexpected("out of memory");
  curl::Easy easy = std::move(*made);
  Sink sink(easy.get(), limits, progress);
  configure(easy.get(), url, limits, sink);
  curl::Driver driver;
  auto code = driver.run(easy.get());
  // Checked first: the deliberate write failure makes curl report an error, and the size message
  // is the useful one.
  if (sink.too_large) return std::unexpected("it is larger than " + std::to_string(limits.max_bytes) + " bytes");
  if (!code) return std::unexpected("the download was stopped");
  long status = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
  // A status of 0 means no response arrived, so the curl error is reported instead.
  if (status != 0 && (status < 200 || status > 299))
    return std::unexpected("the server answered HTTP " + std::to_string(status));
  if (*code != CURLE_OK) return std::unexpected(errors[0] ? errors : curl_easy_strerror(*code));
  // Reports started for an empty 2xx body that produced no chunk; start() does nothing if it
  // already ran.
  sink.start();
  return std::move(sink.body);
}

}  // namespace gantrove::desktop::plugins::updater
