/*
 * Tests the catalog commands get_gift_catalog, myinstants_list and now_playing through FakeApp.
 * The fixture registers an overlay state and a fresh data directory made by mkdtemp. Together the
 * tests cover argument refusals, the gift cache read from that directory, sound pages answered
 * from the state's cache, and now_playing failing without a session bus.
 */
#include "catalogs/gifts.hpp"
#include "overlay_server/state.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace gantrove;
using namespace gantrove::app::testing;
using desktop::Json;

namespace {

struct CatalogCommands : ::testing::Test {
  CatalogCommands() {
    overlay = std::make_shared<overlay::OverlayServerState>("/tmp/gantrove-obs-audio-test");
    app.states().manage(overlay);
    // mkdtemp rewrites the six X's in place, so the template must be a writable array.
    char name[] = "/tmp/gantrove-app-data-XXXXXX";
    app.data_directory = ::mkdtemp(name);
  }
  ~CatalogCommands() override { std::filesystem::remove_all(app.data_directory); }

  FakeApp app;
  overlay::OverlayServerHandle overlay;
};

}  // namespace

TEST_F(CatalogCommands, ArgumentsAreTakenBeforeTheBodiesRun) {
  struct Case {
    std::string command;
    Json args;
    std::string refusal;
  };
  const Json page_args = {{"kind", "popular"}, {"query", ""}, {"page", 1}};
  auto without = [&](const char* key) {
    Json a = page_args;
    a.erase(key);
    return a;
  };
  auto with = [&](const char* key, Json value) {
    Json a = page_args;
    a[key] = std::move(value);
    return a;
  };
  // Both -1 and 4294967296 (2^32) lie outside the unsigned 32-bit range and are refused as type
  // errors. Page 0 passes the type check and is refused only by the 1..200 range check.
  const std::vector<Case> cases{
      {"get_gift_catalog", Json::object(), desktop::refusal_missing_argument("get_gift_catalog", "forceRefresh")},
      {"get_gift_catalog", {{"forceRefresh", "yes"}}, desktop::refusal_argument_type("get_gift_catalog", "forceRefresh", "a boolean")},
      {"myinstants_list", without("kind"), desktop::refusal_missing_argument("myinstants_list", "kind")},
      {"myinstants_list", with("query", 5), desktop::refusal_argument_type("myinstants_list", "query", "a string")},
      {"myinstants_list", with("page", -1), desktop::refusal_argument_type("myinstants_list", "page", "an unsigned 32-bit integer")},
      {"myinstants_list", with("page", 4294967296), desktop::refusal_argument_type("myinstants_list", "page", "an unsigned 32-bit integer")},
      {"myinstants_list", with("page", 0), "Page must be between 1 and 200."},
  };
  for (const Case& c : cases) {
    Answer a = call(app, c.command, c.args);
    ASSERT_TRUE(a.handled) << c.command;
    EXPECT_FALSE(a.resolved);
    EXPECT_EQ(a.value, c.refusal) << c.args;
  }
  // A FakeApp without the overlay state is refused for the missing "state" parameter even with
  // valid arguments.
  FakeApp stateless;
  EXPECT_EQ(call(stateless, "myinstants_list", page_args).value,
            desktop::refusal_missing_state("myinstants_list", "state"));
}

TEST_F(CatalogCommands, TheGiftCatalogueComesFromTheDataDirectory) {
  const std::filesystem::path cache = std::filesystem::path(app.data_directory) / "gifts_cache.json";
  // The answer is the stored object with "verified":false appended.
  std::ofstream(cache) << R"({"updated_at":"u","count":1,"gifts":[{"id":5,"name":"Rose","coins":1,"icon":""}]})";
  Answer a = call(app, "get_gift_catalog", {{"forceRefresh", false}});
  ASSERT_TRUE(a.resolved) << a.value;
  EXPECT_EQ(a.text,
            R"({"updated_at":"u","count":1,"gifts":[{"id":5,"name":"Rose","coins":1,"icon":""}],"verified":false})");

  // An empty data directory makes the lookup fail with the quoted sentence rather than reading a
  // relative path.
  app.data_directory.clear();
  Answer lost = call(app, "get_gift_catalog", {{"forceRefresh", false}});
  EXPECT_FALSE(lost.resolved);
  EXPECT_EQ(lost.value, "Could not locate Gantrove's data directory: the user data directory is unknown");
}

TEST_F(CatalogCommands, SoundPagesAreAnsweredFromTheStateCache) {
  catalogs::SoundPage page;
  page.page = 2;
  page.data.push_back({"x", "X", "https://www.myinstants.com/en/instant/x/", "https://www.myinstants.com/media/sounds/x.mp3"});
  // The key has the form kind:query:page. The request's query "  rock " is trimmed to "rock" and
  // so finds this entry.
  overlay->sound_pages.lock()->emplace("search:rock:2", catalogs::SoundPageEntry{std::chrono::steady_clock::now(), page});
  Answer a = call(app, "myinstants_list", {{"kind", "search"}, {"query", "  rock "}, {"page", 2}});
  ASSERT_TRUE(a.resolved) << a.value;
  // Fields left unset in the cached page answer as null.
  EXPECT_EQ(a.text, R"({"page":2,"totalPages":null,"hasNext":null,"data":[{"id":"x","title":"X",)"
                    R"("url":"https://www.myinstants.com/en/instant/x/",)"
                    R"("mp3":"https://www.myinstants.com/media/sounds/x.mp3"}]})");

  page.total_pages = 3;
  page.has_next = true;
  page.data.clear();
  // "popular::1" is the key for an empty query. The answer echoes the cached page's page value of
  // 2, not the requested 1, because the cached page is returned as stored.
  overlay->sound_pages.lock()->insert_or_assign("popular::1",
                                                catalogs::SoundPageEntry{std::chrono::steady_clock::now(), page});
  a = call(app, "myinstants_list", {{"kind", "popular"}, {"query", ""}, {"page", 1}});
  ASSERT_TRUE(a.resolved) << a.value;
  EXPECT_EQ(a.text, R"({"page":2,"totalPages":3,"hasNext":true,"data":[]})");
}

TEST_F(CatalogCommands, NowPlayingWithoutASessionBusAnswersItsSentence) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/gantrove-bus", 1);
  ::unsetenv("DISPLAY");
  // The bus address points at a socket that does not exist and DISPLAY is unset, so connecting
  // fails. Only the prefix is checked because the rest is the underlying error text.
  Answer a = call(app, "now_playing");
  ASSERT_TRUE(a.handled);
  EXPECT_FALSE(a.resolved);
  EXPECT_TRUE(a.value.get<std::string>().starts_with("Could not connect to the system media session: ")) << a.value;
}
