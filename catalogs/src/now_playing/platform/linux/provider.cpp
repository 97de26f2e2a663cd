// MPRIS players on the session bus, read with GDBus.
#include "../../source.hpp"

#include "common/blocking.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace gantrove::catalogs {
namespace media {
namespace {

// The bus-name prefix that marks an MPRIS player. The text after it is the player id that
// list_players returns and read_player turns back into a bus name.
constexpr std::string_view kPlayerPrefix = "org.mpris.MediaPlayer2.";
constexpr const char* kPlayerPath = "/org/mpris/MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
// A player that does not answer within this is left out; the front end asks every 2.5 s.
constexpr int kCallTimeoutMs = 1000;

// These deleters release GError and GVariant results from GLib calls on every return path.
struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
using Error = std::unique_ptr<GError, GErrorDeleter>;
struct VariantDeleter {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantDeleter>;

// The message of a GLib error, or a fixed text when the call failed without setting one.
std::string message_of(const Error& error) { return error ? error->message : "unknown error"; }

MediaError connection_failed(std::string step, const Error& error) {
  return {MediaError::Kind::ConnectionFailed, std::move(step) + message_of(error)};
}
MediaError parse_failed(std::string step, const Error& error) {
  return {MediaError::Kind::ParseFailed, std::move(step) + message_of(error)};
}

// Looks the key up with a required string type, so a value of any other type reads as absent.
std::optional<std::string> string_in(GVariant* dict, const char* key) {
  Variant value(g_variant_lookup_value(dict, key, G_VARIANT_TYPE_STRING));
  if (!value) return std::nullopt;
  return std::string(g_variant_get_string(value.get(), nullptr));
}

// "xesam:artist" is a list of names; some players send a single text instead.
std::vector<std::string> artists_in(GVariant* metadata) {
  std::vector<std::string> artists;
  // g_variant_get_strv returns a new array whose strings still belong to the variant, so only the
  // array is freed, and names are copied before `list` is released. Empty names are dropped.
  if (Variant list{g_variant_lookup_value(metadata, "xesam:artist", G_VARIANT_TYPE_STRING_ARRAY)}) {
    gsize n = 0;
    const gchar** names = g_variant_get_strv(list.get(), &n);
    for (gsize i = 0; i < n; ++i)
      if (names[i][0] != '\0') artists.emplace_back(names[i]);
    g_free(names);
  } else if (auto one = string_in(metadata, "xesam:artist"); one && !one->empty()) {
    artists.push_back(*one);
  }
  return artists;
}

// Any status other than the two named ones, a missing one included, counts as stopped, so
// read_now_playing never picks that player.
PlaybackState state_named(const std::optional<std::string>& status) {
  if (status == "Playing") return PlaybackState::Playing;
  if (status == "Paused") return PlaybackState::Paused;
  return PlaybackState::Stopped;
}

// Without a Metadata dictionary only the state is known and the title becomes "Unknown". Empty
// album and art URL strings are stored as absent.
SessionMedia media_from(GVariant* properties) {
  SessionMedia media;
  media.state = state_named(string_in(properties, "PlaybackStatus"));
  Variant metadata(g_variant_lookup_value(properties, "Metadata", G_VARIANT_TYPE_VARDICT));
  if (!metadata) {
    media.title = "Unknown";
    return media;
  }
  media.title = string_in(metadata.get(), "xesam:title").value_or("");
  if (media.title.empty()) media.title = "Unknown";
  media.artists = artists_in(metadata.get());
  if (auto album = string_in(metadata.get(), "xesam:album"); album && !album->empty()) media.album = album;
  if (auto art = string_in(metadata.get(), "mpris:artUrl"); art && !art->empty()) media.art_url = art;
  return media;
}

// Owns one reference to the connection and drops it in the destructor. Copying is deleted so the
// reference is never released twice.
class MprisSource : public MediaSource {
 public:
  explicit MprisSource(GDBusConnection* bus) : bus_(bus) {}
  ~MprisSource() override { g_object_unref(bus_); }
  MprisSource(const MprisSource&) = delete;
  MprisSource& operator=(const MprisSource&) = delete;

  bool closed() const { return g_dbus_connection_is_closed(bus_); }

  // Asks the bus daemon for every name it knows and keeps those under the player prefix, with the
  // prefix stripped. "org.mpris.MediaPlayer2.vlc" becomes "vlc", and the bare prefix is skipped
  // because the name must be longer than it.
  std::expected<std::vector<std::string>, MediaError> list_players() override {
    GError* raw = nullptr;
    Variant reply(g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "ListNames", nullptr, G_VARIANT_TYPE("(as)"),
                                              G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &raw));
    // Takes ownership of whatever error the call set, so it is freed on every path.
    Error error(raw);
    if (!reply) return std::unexpected(connection_failed("Failed to list players: ", error));
    std::vector<std::string> players;
    GVariantIter* names = nullptr;
    const gchar* name = nullptr;
    g_variant_get(reply.get(), "(as)", &names);
    // "&s" borrows each string from the reply without copying it. The iterator that g_variant_get
    // allocated is freed after the loop.
    while (g_variant_iter_loop(names, "&s", &name)) {
      std::string_view bus_name(name);
      if (bus_name.starts_with(kPlayerPrefix) && bus_name.size() > kPlayerPrefix.size())
        players.emplace_back(bus_name.substr(kPlayerPrefix.size()));
    }
    g_variant_iter_free(names);
    // The bus lists names in no particular order; by name, the choice is the same on every call.
    std::sort(players.begin(), players.end());
    return players;
  }

  // GetAll on the Properties interface answers with a tuple holding one dictionary, and child 0 is
  // that dictionary. A failed call, such as a timeout or a player that has gone, is reported as a
  // parse failure.
  std::expected<SessionMedia, MediaError> read_player(const std::string& id) override {
    const std::string bus_name = std::string(kPlayerPrefix) + id;
    GError* raw = nullptr;
    // No auto-start: a player that has just gone away is not to be launched by asking it.
    Variant reply(g_dbus_connection_call_sync(bus_, bus_name.c_str(), kPlayerPath, "org.freedesktop.DBus.Properties",
                                              "GetAll", g_variant_new("(s)", kPlayerInterface),
                                              G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                              kCallTimeoutMs, nullptr, &raw));
    Error error(raw);
    if (!reply) return std::unexpected(parse_failed("Failed to get media properties: ", error));
    Variant properties(g_variant_get_child_value(reply.get(), 0));
    return media_from(properties.get());
  }

 private:
  GDBusConnection* bus_;
};

// The connection is made once and kept; a failed attempt, or a bus that has gone away, is tried
// again by the next call. A private connection, so that the bus going away never ends the process.
std::expected<std::shared_ptr<MprisSource>, MediaError> session_source() {
  // Function-level statics. The mutex lets concurrent callers build at most one connection, and
  // the shared_ptr keeps a replaced source alive for any reader still using it.
  static std::mutex mutex;
  static std::shared_ptr<MprisSource> source;
  std::lock_guard lock(mutex);
  if (source && !source->closed()) return source;
  GError* raw = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
  Error error(raw);
  if (!address) return std::unexpected(connection_failed("Failed to find the session bus: ", error));
  // GLib expects the error location to be null before a call that may set it.
  raw = nullptr;
  // With these flags the connection authenticates and registers with the bus itself, but it is a
  // new connection rather than the process-wide shared one.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &raw);
  g_free(address);
  // `error` now owns the connection attempt's error, if any, for the message below.
  error.reset(raw);
  if (!bus) return std::unexpected(connection_failed("Failed to connect to the session bus: ", error));
  source = std::make_shared<MprisSource>(bus);
  return source;
}

using Answer = std::expected<std::optional<NowPlaying>, std::string>;

// A connection failure is returned as text. Otherwise the platform-independent selection in
// read_now_playing runs over this source.
Answer read_session() {
  auto source = session_source();
  if (!source) return std::unexpected("Could not connect to the system media session: " + source.error().text());
  return read_now_playing(**source);
}

}  // namespace
}  // namespace media

// The GDBus calls block, so read_session is handed to run_on_own_thread under the name
// "gantrove-media" and the coroutine awaits its answer.
boost::asio::awaitable<std::expected<std::optional<NowPlaying>, std::string>> now_playing() {
  std::function<media::Answer()> read = &media::read_session;
  co_return co_await run_on_own_thread("gantrove-media", std::move(read));
}

}  // namespace gantrove::catalogs
