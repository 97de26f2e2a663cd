// The reader's view of media players, whatever the platform gives: list them, read one.
#pragma once

#include "catalogs/now_playing.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gantrove::catalogs::media {

enum class PlaybackState { Playing, Paused, Stopped };

struct SessionMedia {
  std::string title;                  // never empty: "Unknown" stands for an empty or unreadable title
  std::vector<std::string> artists;
  std::optional<std::string> album;   // only when not empty
  std::optional<std::string> art_url;
  PlaybackState state = PlaybackState::Stopped;
};

struct MediaError {
  enum class Kind : std::uint8_t { PlayerNotFound, PermissionDenied, ConnectionFailed, ParseFailed, PlatformNotSupported, Internal };
  Kind kind;
  std::string detail;

  std::string text() const;  // the kind's prefix, then the detail
};

class MediaSource {
 public:
  virtual ~MediaSource() = default;
  // The ids of the players, in a stable order.
  virtual std::expected<std::vector<std::string>, MediaError> list_players() = 0;
  virtual std::expected<SessionMedia, MediaError> read_player(const std::string& id) = 0;
};

// The longest artwork answered, data URLs included.
inline constexpr std::size_t kArtworkLimit = 3'000'000;

// The first player of `source` that is playing, read into the reply; nothing when none plays.
std::expected<std::optional<NowPlaying>, std::string> read_now_playing(MediaSource& source);

// The artwork for a player's art URL: an https URL or a data URL as it is (within the limit); a
// local file:// image as a data URL whose type comes from its bytes (PNG, JPEG, WebP or GIF);
// nothing for anything else. Any process may claim a player name, so a path is never published
// unless it is a regular image file.
std::optional<std::string> artwork_for(std::string_view art_url);

}  // namespace gantrove::catalogs::media
