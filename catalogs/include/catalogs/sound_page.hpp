// One page of the sound catalogue, as cached in the overlay server state and answered to the UI.
#pragma once

#include "common/guarded.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace gantrove::catalogs {

struct MyInstantsSound {
  std::string id;     // 1 to 120 of A-Z, a-z, 0-9, "-", "_": the last segment of the sound's page path
  std::string title;  // 1 to 240 bytes
  std::string url;    // the sound's own page
  std::string mp3;    // the sound file, under "/media/sounds/"
};

struct SoundPage {
  std::uint32_t page = 0;
  std::optional<std::uint32_t> total_pages;  // "totalPages"; null when the page does not show it
  std::optional<bool> has_next;              // "hasNext"; null with total_pages
  std::vector<MyInstantsSound> data;
};

struct SoundPageEntry {
  std::chrono::steady_clock::time_point fetched_at;
  SoundPage page;
};

// The result cache of "myinstants_list", keyed by kind ":" trimmed query ":" page.
using SoundPageCache = Guarded<std::unordered_map<std::string, SoundPageEntry>>;

}  // namespace gantrove::catalogs
