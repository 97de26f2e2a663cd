// Runs on a private session bus (dbus-run-session), with fake MPRIS players made here.
#include "catalogs/now_playing.hpp"

#include "run.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace gantrove;
using gantrove::test::run;
using nlohmann::json;

namespace {

// Declares only the two read-only properties the code under test reads, which is enough for
// property calls to be answered.
constexpr const char* kPlayerXml =
    "<node><interface name='org.mpris.MediaPlayer2.Player'>"
    "<property name='PlaybackStatus' type='s' access='read'/>"
    "<property name='Metadata' type='a{sv}' access='read'/>"
    "</interface></node>";

// The value is a floating variant that the builder takes over.
struct Entry {
  const char* key;
  GVariant* value;
};

// g_variant_builder_end returns a floating variant; ref_sink turns it into a full reference, which
// FakePlayer releases in its destructor.
GVariant* metadata(std::initializer_list<Entry> entries) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  for (const Entry& e : entries) g_variant_builder_add(&builder, "{sv}", e.key, e.value);
  return g_variant_ref_sink(g_variant_builder_end(&builder));
}

// The strings are copied into a new floating variant, so the temporary vector can go.
GVariant* strings(std::initializer_list<const char*> items) {
  std::vector<const char*> list(items);
  return g_variant_new_strv(list.data(), static_cast<gssize>(list.size()));
}

// An MPRIS player on its own connection, answering from its own thread; a hanging one never
// answers at all.
class FakePlayer {
 public:
  // Each player opens a connection of its own rather than the shared session one, so it gets its
  // own bus name and answers through its own main context.
  FakePlayer(std::string id, std::string status, GVariant* metadata, bool hangs = false)
      : status_(std::move(status)), metadata_(metadata), context_(g_main_context_new()) {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    bus_ = g_dbus_connection_new_for_address_sync(
        address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    if (!bus_) throw std::runtime_error("no session bus for the fake player");
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kPlayerXml, nullptr);
    static const GDBusInterfaceVTable vtable{nullptr, &FakePlayer::property, nullptr, {}};
    // Registering with context_ as the thread default makes property calls dispatch in context_.
    // The loop thread runs context_, so the calls run on that thread.
    g_main_context_push_thread_default(context_);
    registration_ = g_dbus_connection_register_object(bus_, "/org/mpris/MediaPlayer2", node->interfaces[0], &vtable,
                                                      this, nullptr, nullptr);
    g_main_context_pop_thread_default(context_);
    g_dbus_node_info_unref(node);
    const std::string name = "org.mpris.MediaPlayer2." + id;
    // Flag 4 refuses to queue for a name someone else holds. A reply is only released, because a
    // failed request shows up later as a missing player.
    GVariant* owned = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", name.c_str(), 4u /* do not queue */),
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (owned) g_variant_unref(owned);
    // A hanging player never runs context_, so calls to it queue up and are never answered.
    if (!hangs) {
      loop_ = g_main_loop_new(context_, FALSE);
      thread_ = std::thread([this] { g_main_loop_run(loop_); });
    }
  }
  ~FakePlayer() {
    if (loop_) {
      // Quit once the loop runs, so a quit sent before it started is not lost.
      g_main_context_invoke(context_, [](gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return G_SOURCE_REMOVE; }, loop_);
      // The loop is stopped and its thread joined before the object is unregistered and the
      // connection closed, so property cannot run while they are torn down.
      thread_.join();
      g_main_loop_unref(loop_);
    }
    g_dbus_connection_unregister_object(bus_, registration_);
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
    g_main_context_unref(context_);
    g_variant_unref(metadata_);
  }

 private:
  // Any property other than PlaybackStatus gets the metadata. A new reference is returned because
  // the caller takes ownership of the result.
  static GVariant* property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                            gpointer self) {
    auto* player = static_cast<FakePlayer*>(self);
    if (std::string_view(name) == "PlaybackStatus") return g_variant_new_string(player->status_.c_str());
    return g_variant_ref(player->metadata_);
  }

  std::string status_;
  GVariant* metadata_;
  GMainContext* context_;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  guint registration_ = 0;
  std::thread thread_;
};

// An error from now_playing fails the test; no playing player gives JSON null.
json now_playing_json() {
  auto answer = run(catalogs::now_playing());
  EXPECT_TRUE(answer) << answer.error();
  if (!answer || !*answer) return nullptr;
  return catalogs::to_json(**answer);
}

}  // namespace

// Only "Playing" counts: paused, stopped and unknown statuses such as "Buffering" are all left
// out.
TEST(NowPlaying, NullWithoutAPlayingPlayer) {
  EXPECT_EQ(now_playing_json(), nullptr);
  FakePlayer paused("paused", "Paused", metadata({{"xesam:title", g_variant_new_string("A")}}));
  FakePlayer stopped("stopped", "Stopped", metadata({}));
  FakePlayer odd("odd", "Buffering", metadata({}));
  EXPECT_EQ(now_playing_json(), nullptr);
}

// Among the playing players, the one whose name sorts first wins, so "mid.instance_12" beats
// "zeta". Empty artists are dropped from the joined list, and mpris:length does not appear in the
// output.
TEST(NowPlaying, TheFirstPlayingPlayerByNameWithItsTrack) {
  FakePlayer zeta("zeta", "Playing", metadata({{"xesam:title", g_variant_new_string("Z")}}));
  FakePlayer alpha("alpha", "Paused", metadata({{"xesam:title", g_variant_new_string("A")}}));
  FakePlayer mid("mid.instance_12", "Playing",
                 metadata({{"xesam:title", g_variant_new_string("Song")},
                           {"xesam:artist", strings({"One", "", "Two"})},
                           {"xesam:album", g_variant_new_string("Album")},
                           {"mpris:artUrl", g_variant_new_string("https://i.example/c.jpg")},
                           {"mpris:length", g_variant_new_int64(1000)}}));
  EXPECT_EQ(now_playing_json(), (json{{"album", "Album"},
                                      {"artist", "One, Two"},
                                      {"artwork", "https://i.example/c.jpg"},
                                      {"player", "mid.instance_12"},
                                      {"title", "Song"}}));
}

// A missing, empty or non-string title becomes "Unknown". An empty album is null, a missing artist
// is "". Local artwork goes through the same checks as artwork_for, so a file that is not an image
// gives null.
TEST(NowPlaying, MissingOrEmptyFieldsAndLocalArtwork) {
  // A folder of this run's own: runs beside it (another build's tests) have theirs.
  char folder[] = "/tmp/gantrove-now-playing-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string art = std::string(folder) + "/art.png";
  std::ofstream(art, std::ios::binary) << std::string("\x89PNG\r\n\x1A\n", 8);
  struct Case {
    GVariant* metadata;
    json expected;
  };
  const std::vector<Case> cases{
      {metadata({}), {{"album", nullptr}, {"artist", ""}, {"artwork", nullptr}, {"player", "p"}, {"title", "Unknown"}}},
      {metadata({{"xesam:title", g_variant_new_string("")},
                 {"xesam:album", g_variant_new_string("")},
                 {"xesam:artist", g_variant_new_string("Solo")},
                 {"mpris:artUrl", g_variant_new_string(("file://" + art).c_str())}}),
       {{"album", nullptr}, {"artist", "Solo"}, {"artwork", "data:image/png;base64,iVBORw0KGgo="}, {"player", "p"},
        {"title", "Unknown"}}},
      {metadata({{"xesam:title", g_variant_new_int32(5)}, {"mpris:artUrl", g_variant_new_string("file:///etc/passwd")}}),
       {{"album", nullptr}, {"artist", ""}, {"artwork", nullptr}, {"player", "p"}, {"title", "Unknown"}}},
  };
  for (const Case& c : cases) {
    // Every case reuses the name "p". Each player is destroyed at the end of its iteration, which
    // closes its connection before the next one asks for the name.
    FakePlayer player("p", "Playing", c.metadata);
    EXPECT_EQ(now_playing_json(), c.expected);
  }
  std::filesystem::remove_all(folder);
}

// "a" sorts first but never answers, so the query must give up on it and still report "b".
TEST(NowPlaying, APlayerThatNeverAnswersIsLeftOut) {
  FakePlayer silent("a", "Playing", metadata({{"xesam:title", g_variant_new_string("Silent")}}), true);
  FakePlayer playing("b", "Playing", metadata({{"xesam:title", g_variant_new_string("Heard")}}));
  EXPECT_EQ(now_playing_json().value("title", ""), "Heard");
}

// The session bus address points at a socket path that does not exist, so connecting fails. The
// error carries both the outer and the inner sentence.
TEST(NoSessionBus, TheCallFailsWithItsSentence) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/gantrove-bus", 1);
  ::unsetenv("DISPLAY");
  auto answer = run(catalogs::now_playing());
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with(
      "Could not connect to the system media session: Failed to connect to media service: "))
      << answer.error();
}
