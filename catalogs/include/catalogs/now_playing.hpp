// "now_playing": the track of the first media player that is playing, for Now Playing overlays.
// On Linux the players are the MPRIS players on the session bus.
#pragma once

#include <nlohmann/json.hpp>

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <optional>
#include <string>

namespace gantrove::catalogs {

struct NowPlaying {
  std::string player;                  // the player's id: its bus name without "org.mpris.MediaPlayer2."
  std::string title;                   // "Unknown" when the player reports none
  std::string artist;                  // the artists joined with ", "; empty when none
  std::optional<std::string> album;    // nothing when none or empty
  std::optional<std::string> artwork;  // an https URL or a data URL; nothing when none is usable
};

// {"album", "artist", "artwork", "player", "title"}, absent optionals as null.
nlohmann::json to_json(const NowPlaying& track);

// The body of "now_playing": the track, nothing when no player is playing, or a failure sentence.
// The D-Bus calls run on a thread of their own.
boost::asio::awaitable<std::expected<std::optional<NowPlaying>, std::string>> now_playing();

}  // namespace gantrove::catalogs
