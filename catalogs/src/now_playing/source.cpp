// Choosing the player and building the reply, whatever the platform.
#include "source.hpp"

#include <array>

namespace gantrove::catalogs {
namespace media {
namespace {

// Indexed by the numeric value of MediaError::Kind, so the entries must stay in the enum's order.
// at() throws for a value past the end.
constexpr std::array<std::string_view, 6> kErrorPrefixes{
    "Player not found: ",
    "Permission denied: ",
    "Failed to connect to media service: ",
    "Failed to parse media information: ",
    "Platform not supported",
    "Internal error: ",
};

// Puts the separator only between parts: {"A", "B"} gives "A, B", a single part gives itself, and
// no parts give "".
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// Artwork is looked up only when the player gave an art URL. It stays absent when artwork_for
// refuses that URL.
NowPlaying reply(const std::string& player, const SessionMedia& media) {
  return NowPlaying{player, media.title, joined(media.artists, ", "), media.album,
                    media.art_url ? artwork_for(*media.art_url) : std::nullopt};
}

}  // namespace

// The platform-not-supported prefix is a full sentence, so its detail is dropped.
std::string MediaError::text() const {
  const std::string_view prefix = kErrorPrefixes.at(static_cast<std::size_t>(kind));
  return kind == Kind::PlatformNotSupported ? std::string(prefix) : std::string(prefix) + detail;
}

// The first player in list order that reports Playing wins. Paused and stopped players are passed
// over.
std::expected<std::optional<NowPlaying>, std::string> read_now_playing(MediaSource& source) {
  auto players = source.list_players();
  if (!players) return std::unexpected("Could not list system media players: " + players.error().text());
  // A player that cannot be read is left out, as if it were not there.
  for (const std::string& player : *players) {
    auto media = source.read_player(player);
    if (media && media->state == PlaybackState::Playing) return reply(player, *media);
  }
  return std::nullopt;
}

}  // namespace media

// A missing album or artwork becomes JSON null, while an empty artist list gives "".
nlohmann::json to_json(const NowPlaying& track) {
  auto or_null = [](const std::optional<std::string>& value) { return value ? nlohmann::json(*value) : nlohmann::json(); };
  return {{"album", or_null(track.album)}, {"artist", track.artist}, {"artwork", or_null(track.artwork)},
          {"player", track.player}, {"title", track.title}};
}

}  // namespace gantrove::catalogs
