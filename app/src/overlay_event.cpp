// "publish_overlay_event": the gate between the front end and the OBS pages.
#include "app/overlay_event.hpp"

#include "app/commands.hpp"

#include "common/url.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <optional>
#include <vector>

namespace gantrove::app {
namespace {

using desktop::Json;

constexpr std::size_t kEventLimit = 16384;
constexpr std::size_t kNowPlayingLimit = 3300000;
constexpr std::size_t kTextFieldLimit = 1000;
constexpr std::size_t kArtworkLimit = 3200000;
constexpr std::string_view kMyInstantsHost = "www.myinstants.com";

constexpr std::array<std::string_view, 19> kEventTypes{
    "join",          "like",           "gift",         "share",         "follow",
    "comment",       "subscribe",      "tts",          "soundStop",     "overlayTimer",
    "overlayConfig", "overlayMetrics", "likesGoalState", "soundOutputEnabled", "nowPlaying",
    "overlayTest",   "soundVolume",    "soundPlayback", "imagePlayback",
};

constexpr std::array<std::string_view, 8> kSampleTypes{"tts",    "join",    "like",     "gift",
                                                       "share",  "follow",  "comment",  "subscribe"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& set, std::string_view value) {
  for (auto item : set)
    if (item == value) return true;
  return false;
}

const Json* field(const Json& event, const char* key) {
  auto it = event.find(key);
  return it == event.end() ? nullptr : &*it;
}

bool valid_overlay_id(const Json& event) {
  const Json* id = field(event, "overlayId");
  return id && id->is_string() && overlay::valid_local_id(id->get_ref<const std::string&>());
}

bool local_asset_url(std::string_view url) {
  return url.starts_with("/audio/") && overlay::valid_local_id(url.substr(7));
}

bool number_in(const Json* value, double low, double high) {
  if (!value || !value->is_number()) return false;
  double v = value->get<double>();
  return v >= low && v <= high;
}

// "screen": absent, or a JSON integer from 1 to 10 (2.0 is not an integer).
bool screen_ok(const Json& event) {
  const Json* screen = field(event, "screen");
  if (!screen) return true;
  if (screen->is_number_unsigned()) return screen->get<std::uint64_t>() >= 1 && screen->get<std::uint64_t>() <= 10;
  if (screen->is_number_integer()) return screen->get<std::int64_t>() >= 1 && screen->get<std::int64_t>() <= 10;
  return false;
}

bool text_field_ok(const Json& event, const char* key, bool null_is_absent) {
  const Json* value = field(event, key);
  if (!value) return true;
  if (value->is_null()) return null_is_absent;
  return value->is_string() && value->get_ref<const std::string&>().size() <= kTextFieldLimit;
}

bool artwork_ok(const Json& event) {
  const Json* value = field(event, "artwork");
  if (!value || value->is_null()) return true;
  if (!value->is_string()) return false;
  const auto& url = value->get_ref<const std::string&>();
  return url.size() <= kArtworkLimit &&
         (url.starts_with("https://") || url.starts_with("file://") || url.starts_with("data:image/"));
}

// The sentence of the first check that fails, or nothing.
std::optional<std::string_view> check_event(overlay::OverlayServerState& state, const Json& event,
                                            const std::string& type) {
  if (type == "soundOutputEnabled") {
    const Json* enabled = field(event, "enabled");
    if (!enabled || !enabled->is_boolean()) return "Invalid OBS Sound Link state.";
    state.sound_output_enabled.store(enabled->get<bool>());
    return std::nullopt;
  }
  if (type == "nowPlaying") {
    // A track without an album is read as null; that stands for no album, not a bad one.
    if (!valid_overlay_id(event) || !text_field_ok(event, "title", false) ||
        !text_field_ok(event, "artist", false) || !text_field_ok(event, "album", true) || !artwork_ok(event))
      return "Invalid Now Playing metadata.";
    return std::nullopt;
  }
  if (type == "overlayTest") {
    const Json* sample = field(event, "sampleType");
    if (!valid_overlay_id(event) || !sample || !sample->is_string() ||
        !one_of(kSampleTypes, sample->get_ref<const std::string&>()))
      return "Invalid overlay test sample.";
    return std::nullopt;
  }
  if (type == "soundVolume" || type == "soundPlayback") {
    if (!number_in(field(event, "volume"), 0.0, 1.0)) return "Invalid sound volume.";
    const Json* url = field(event, "url");
    if (!url || !url->is_string()) return "Invalid sound URL.";
    const auto& text = url->get_ref<const std::string&>();
    const Json* id = field(event, "id");
    bool screen_test = text == "/test-sound.wav" && id && id->is_string() &&
                       id->get_ref<const std::string&>().starts_with("test-screen-");
    if (!is_myinstants_sound_url(text) && !local_asset_url(text) && !screen_test)
      return "Sound URL is not an approved MyInstants sound or local asset.";
    if (type == "soundPlayback" && !screen_ok(event)) return "Sound screen must be from 1 to 10.";
    return std::nullopt;
  }
  if (type == "imagePlayback") {
    const Json* url = field(event, "url");
    if (!url || !url->is_string()) return "Invalid local image URL.";
    if (!local_asset_url(url->get_ref<const std::string&>())) return "Images must use a saved local Gantrove asset.";
    if (!screen_ok(event)) return "Sound screen must be from 1 to 10.";
    const Json* duration = field(event, "durationSeconds");
    if (duration && !number_in(duration, 1.0, 60.0)) return "Image duration must be from 1 to 60 seconds.";
    return std::nullopt;
  }
  return std::nullopt;
}

// The writer gives exponents a sign and two digits ("1e-07", "1e+21"); numbers go to the pages
// in their shortest form ("1e-7", "1e21"). Only exponents of numbers change, never text.
void shorten_exponents(std::string& json) {
  std::string out;
  out.reserve(json.size());
  bool in_string = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    char c = json[i];
    out.push_back(c);
    if (in_string) {
      if (c == '\\') out.push_back(json[++i]);
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == 'e' && i > 0 && json[i - 1] >= '0' && json[i - 1] <= '9') {
      if (i + 1 < json.size() && json[i + 1] == '+') ++i;
      else if (i + 1 < json.size() && json[i + 1] == '-') out.push_back(json[++i]);
      while (i + 2 < json.size() && json[i + 1] == '0' && json[i + 2] >= '0' && json[i + 2] <= '9') ++i;
    }
  }
  json = std::move(out);
}

}  // namespace

// Judged on the URL as parsed (scheme, host and path only): the request goes where the parsed
// URL points, whatever the raw text looks like.
bool is_myinstants_sound_url(std::string_view raw) {
  auto url = parse_url(raw);
  return url && url->scheme == "https" && url->host == kMyInstantsHost &&
         url->path.starts_with("/media/sounds/");
}

std::expected<std::uint64_t, std::string> broadcast_overlay_event(overlay::OverlayServerState& state,
                                                                  const Json& event) {
  const Json* type_value = event.is_object() ? field(event, "type") : nullptr;
  if (!type_value || !type_value->is_string() || !one_of(kEventTypes, type_value->get_ref<const std::string&>()))
    return std::unexpected("Unsupported overlay event.");
  const std::string& type = type_value->get_ref<const std::string&>();
  if (auto refusal = check_event(state, event, type)) return std::unexpected(std::string(*refusal));

  // Objects keep their keys sorted by byte order, so the compact text has them ascending at
  // every depth. Text that is not UTF-8 cannot be encoded.
  overlay::OverlayMessage text;
  try {
    std::string encoded = event.dump();
    shorten_exponents(encoded);
    text = std::make_shared<const std::string>(std::move(encoded));
  } catch (const Json::exception&) {
    return std::unexpected("Could not encode the overlay event.");
  }
  if (text->size() > (type == "nowPlaying" ? kNowPlayingLimit : kEventLimit))
    return std::unexpected("Overlay event is too large.");

  std::optional<std::string> target;
  if (type == "overlayTest" || type == "nowPlaying") target = field(event, "overlayId")->get<std::string>();

  auto clients = state.clients.lock();
  if (clients.poisoned()) return std::unexpected("Overlay clients are unavailable.");
  std::uint64_t count = 0;
  std::erase_if(*clients, [&](const overlay::OverlayClient& client) {
    switch (client.sender.try_send(text)) {
      case Offer::Closed: return true;
      case Offer::Full: return false;
      case Offer::Accepted:
        if (!target || client.overlay_id == target) ++count;
        return false;
    }
    return false;
  });
  return count;
}

void publish_overlay_event(desktop::Invocation& inv) {
  auto* state = take_state<overlay::OverlayServerHandle>(inv, "state");
  if (!state) return;
  auto event = take_arg<Json>(inv, "event");
  if (!event) return;
  auto result = broadcast_overlay_event(**state, *event);
  if (result) inv.responder->resolve(*result);
  else inv.responder->reject(result.error());
}

}  // namespace gantrove::app
