// https downloads of the updater: the manifest and the package, each with a size cap.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace gantrove::desktop::plugins::updater {

struct DownloadProgress {
  // Once, before the first byte (or at the end of an empty body); the announced length if any.
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  // For every piece received, with its length.
  std::function<void(std::size_t chunk_length)> chunk;
};

struct DownloadLimits {
  std::size_t max_bytes = 0;
  std::optional<std::chrono::milliseconds> total_time;  // nothing: only the stall limit
};

// GET over https (redirects too), answering the body of a 2xx answer.
std::expected<std::string, std::string> https_get(const std::string& url, const DownloadLimits& limits,
                                                  const DownloadProgress& progress = {});

}  // namespace gantrove::desktop::plugins::updater
