// One page of the sound catalogue, as cached in the overlay server state and answered to the UI.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace gantrove::catalogs {

struct SoundItem {
  std::string id;
  std::string title;
  std::string url;
  std::string mp3;
};

struct SoundPage {
  std::uint32_t page = 0;
  std::uint32_t total_pages = 0;  // "totalPages"
  bool has_next = false;          // "hasNext"
  std::vector<SoundItem> data;
};

struct SoundPageEntry {
  std::chrono::steady_clock::time_point fetched_at;
  SoundPage page;
};

}  // namespace gantrove::catalogs
