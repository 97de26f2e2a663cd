// State shared by the command layer, the local overlay server's threads and the sound catalogue.
// Created once at start-up and held through shared handles; each locked field is independent and
// no code path holds two of the locks at once.
#pragma once

#include "catalogs/sound_page.hpp"
#include "common/guarded.hpp"
#include "common/sync_channel.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace gantrove::overlay {

// Messages are shared immutable texts, so one broadcast is not copied per client.
using OverlayMessage = std::shared_ptr<const std::string>;
inline constexpr std::size_t kClientQueueSlots = 64;

struct OverlayClient {
  SyncSender<OverlayMessage> sender;
  std::optional<std::string> overlay_id;
  bool has_screen = false;
  std::uint8_t screen = 0;  // 1 to 10 when has_screen
  bool preview = false;
};

struct CachedAudio {
  std::string content_type;  // lower case, one of the allowed types
  std::filesystem::path path;
  std::uint64_t size = 0;
};

struct AudioCache {
  std::vector<std::string> order;
  std::filesystem::path dir;
  std::unordered_map<std::string, std::shared_ptr<const CachedAudio>> entries;
};

struct OverlayServerState {
  explicit OverlayServerState(std::filesystem::path media_dir) {
    audio.lock()->dir = std::move(media_dir);
  }

  Guarded<std::vector<OverlayClient>> clients;
  Guarded<AudioCache> audio;
  catalogs::SoundPageCache sound_pages;
  Guarded<std::optional<std::uint16_t>> port;
  std::atomic<bool> sound_output_enabled{false};
};

using OverlayServerHandle = std::shared_ptr<OverlayServerState>;

// True for 1 to 80 characters, each an ASCII letter, digit or "-".
inline bool valid_local_id(std::string_view id) {
  if (id.empty() || id.size() > 80) return false;
  for (char c : id) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace gantrove::overlay
