/*
 * Tests SoundCatalog::list, which fetches a list page from a sound site over HTTPS, parses its
 * cards into sounds, and keeps pages in a SoundPageCache shared between calls. The fixture runs a
 * fake HTTPS server under a test CA whose handler calls `reply` under a mutex, so answer can swap
 * it while the server calls it. Each list call builds a new SoundCatalog on a site rooted at the
 * server, with a steady clock read from `now`, so cache expiry is driven by moving `now`. The
 * default reply names its one sound after the length of the request target, which tells a test
 * which address was fetched.
 */
#include "catalogs/sound_catalog.hpp"

#include "fake_server.hpp"
#include "run.hpp"

#include <gtest/gtest.h>

#include <mutex>

using namespace gantrove;
using namespace gantrove::catalogs;
using gantrove::test::FakeServer;
using gantrove::test::run;
using namespace std::chrono_literals;

namespace {

// One card and the page count, as a list page of the site shows them.
std::string list_page(std::string_view id, std::string_view title = "Page 1 of 3") {
  // The play() call carries the mp3 path relative to the site, and the link carries the page path
  // of the sound.
  return "<!DOCTYPE html><html><head><title>" + std::string(title) +
         "</title></head><body><div class=\"instant\"><a class=\"instant-link\" href=\"/en/instant/" +
         std::string(id) + "/\">" + std::string(id) + "</a><button class=\"small-button\" onclick=\"play('/media/sounds/" +
         std::string(id) + ".mp3', 'loader', 'x')\"></button></div></body></html>";
}

struct SoundCatalogTest : ::testing::Test {
  SoundCatalog catalog() {
    MyInstantsSite site;
    site.root = "https://localhost:" + std::to_string(server.port());
    site.trust_anchor_file = ca.ca_file();
    site.now = [this] { return now; };
    return SoundCatalog(site);
  }
  // The catalog is new on every call but the cache is the fixture's, so cached pages carry over
  // between calls.
  std::expected<SoundPage, std::string> list(std::string kind, std::string query, std::uint32_t page) {
    return run(catalog().list(cache, std::move(kind), std::move(query), page));
  }
  std::size_t fetches() const { return server.requests().size(); }
  std::string site() const { return "https://localhost:" + std::to_string(server.port()); }

  void answer(std::function<test::Response(const test::Request&)> script) {
    std::lock_guard g(mutex);
    reply = std::move(script);
  }

  test::TestCa ca;
  std::mutex mutex;
  std::function<test::Response(const test::Request&)> reply = [](const test::Request& req) {
    test::Response r;
    r.body = list_page("sound-" + std::to_string(req.target.size()));
    return r;
  };
  // The lock stops a swap through answer from racing a call that the server makes.
  FakeServer server{[this](const test::Request& req) {
                      std::lock_guard g(mutex);
                      return reply(req);
                    },
                    &ca};
  SoundPageCache cache;
  std::chrono::steady_clock::time_point now{1h};
};

}  // namespace

// Bad arguments fail before any request is sent. The search limit is 100 bytes after trimming, not
// 100 characters: 34 euro signs take 102 bytes. Kinds are matched exactly, with no case folding or
// trimming.
TEST_F(SoundCatalogTest, ArgumentsAreCheckedBeforeAnyRequest) {
  const std::string bad_page = "Page must be between 1 and 200.";
  const std::string bad_search = "Enter a search of up to 100 characters.";
  const std::string unsupported = "Unsupported MyInstants list.";
  std::string wide;
  for (int i = 0; i < 34; ++i) wide += "\u20AC";  // 102 bytes in 34 characters
  struct Case {
    std::string kind, query;
    std::uint32_t page;
    std::string sentence;
  };
  const std::vector<Case> cases{
      {"popular", "", 0, bad_page},
      {"popular", "", 201, bad_page},
      {"search", wide, 1, bad_search},
      {"popular", std::string(101, 'q'), 1, bad_search},  // the limit holds for every kind
      {"search", " \t\u3000 ", 1, bad_search},
      {"Popular", "", 1, unsupported},
      {"", "", 1, unsupported},
      {"popular ", "", 1, unsupported},
  };
  for (const Case& c : cases) {
    auto r = list(c.kind, c.query, c.page);
    ASSERT_FALSE(r) << c.kind;
    EXPECT_EQ(r.error(), c.sentence) << c.kind << " " << c.page;
  }
  EXPECT_EQ(fetches(), 0u);
  // 100 bytes once the spaces are trimmed, and page 200, are both inside the limits.
  EXPECT_TRUE(list("search", "  " + std::string(100, 'q') + " ", 200)) << "100 bytes once trimmed, page 200";
}

// Popular ignores the query and page; the others add ?page= only past page 1. Search trims and
// form-encodes the query: spaces become +, & becomes %26, é becomes its UTF-8 bytes %C3%A9, and *
// stays as it is. Page 4 is then added with &.
TEST_F(SoundCatalogTest, EachListHasItsAddressAndForm) {
  struct Case {
    std::string kind, query;
    std::uint32_t page;
    std::string target;
  };
  const std::vector<Case> cases{
      {"popular", "ignored", 1, "/en/best_of_all_time/gb/"},
      {"trending", "", 3, "/en/index/gb/?page=3"},
      {"recent", "", 2, "/en/recent/?page=2"},
      {"search", " rock & roll \u00E9* ", 1, "/en/search/?name=rock+%26+roll+%C3%A9*"},
      {"search", "a=b", 4, "/en/search/?name=a%3Db&page=4"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto r = list(cases[i].kind, cases[i].query, cases[i].page);
    ASSERT_TRUE(r) << r.error();
    const auto req = server.requests().at(i);
    EXPECT_EQ(req.target, cases[i].target);
    EXPECT_EQ(req.header("User-Agent"), "Gantrove sound catalogue (https://gantrove.app)");
    EXPECT_EQ(r->page, cases[i].page);
    ASSERT_EQ(r->data.size(), 1u);
    // Rebuilds the id the default reply gave, so the card's links can be checked against the site
    // root.
    const std::string id = "sound-" + std::to_string(req.target.size());
    EXPECT_EQ(r->data[0].url, site() + "/en/instant/" + id + "/");
    EXPECT_EQ(r->data[0].mp3, site() + "/media/sounds/" + id + ".mp3");
  }
}

// Pages are kept for under 600 s: a page fetched at time t is reused at t+599 s and fetched again
// at t+600 s. The key is kind, trimmed query and page joined by colons. The query is part of the
// key even for kinds that ignore it.
TEST_F(SoundCatalogTest, PagesAreKeptForTenMinutesAndEightyEntries) {
  ASSERT_TRUE(list("popular", "a", 1));
  now += 599s;
  ASSERT_TRUE(list("popular", "a", 1));
  EXPECT_EQ(fetches(), 1u);
  ASSERT_TRUE(list("popular", " b ", 1));  // the query is part of the key even where unused
  EXPECT_EQ(fetches(), 2u);
  now += 1s;
  ASSERT_TRUE(list("popular", "a", 1));  // 600 s old: gone
  EXPECT_EQ(fetches(), 3u);
  // The first "a" entry was replaced by its refetch, leaving "a" and "b".
  EXPECT_EQ(cache.lock()->size(), 2u);
  EXPECT_TRUE(cache.lock()->contains("popular:b:1"));

  // Fills the cache to 80 entries with further recent pages.
  for (std::uint32_t page = 1; cache.lock()->size() < 80; ++page) ASSERT_TRUE(list("recent", "", page));
  ASSERT_TRUE(list("trending", "", 7));  // the 81st entry empties the cache first
  EXPECT_EQ(cache.lock()->size(), 1u);
  EXPECT_TRUE(cache.lock()->contains("trending::7"));

  // A poisoned cache is neither read nor written.
  cache.poison();
  const std::size_t before = fetches();
  ASSERT_TRUE(list("trending", "", 7));
  ASSERT_TRUE(list("search", "x", 1));
  EXPECT_EQ(fetches(), before + 2);
  EXPECT_EQ(cache.lock()->size(), 1u);
}

// With keep-alive replies, one SoundCatalog sends all three requests over connection 1.
TEST_F(SoundCatalogTest, PagesFetchedOneAfterAnotherShareTheSiteConnection) {
  answer([](const test::Request& req) {
    test::Response r;
    r.body = list_page("sound-" + std::to_string(req.target.size()));
    r.keep_alive = true;
    return r;
  });
  const SoundCatalog shared = catalog();
  ASSERT_TRUE(run(shared.list(cache, "recent", "", 1)));
  ASSERT_TRUE(run(shared.list(cache, "recent", "", 2)));
  ASSERT_TRUE(run(shared.list(cache, "search", "rock", 1)));
  std::vector<int> connections;
  for (const auto& request : server.requests()) connections.push_back(request.connection);
  EXPECT_EQ(connections, (std::vector<int>{1, 1, 1}));
}

// Only redirects to https on the site's own host are followed, at most two in a row. Page 4 goes
// to /hop/2 and then /hop/1; the third hop is refused, so the body of /hop/1 is parsed. Page 5
// needs only two hops and reaches /hop/0.
TEST_F(SoundCatalogTest, RedirectsStayOnTheSiteOverHttpsAndAtMostTwice) {
  answer([&](const test::Request& req) {
    const std::string path = req.path();
    test::Response r;
    if (path == "/en/index/gb/") {
      const std::string to = req.query("page").value_or("1");
      if (to == "2") r = test::Response::redirect("https://127.0.0.1:" + std::to_string(server.port()) + "/x");
      if (to == "3") r = test::Response::redirect("http://localhost:" + std::to_string(server.port()) + "/x");
      if (to == "4") r = test::Response::redirect("/hop/2");
      if (to == "5") r = test::Response::redirect("/hop/1");
      r.body = list_page("redirect-" + to);
      return r;
    }
    if (path.starts_with("/hop/")) {
      const int left = std::stoi(path.substr(5));
      r = left > 0 ? test::Response::redirect("/hop/" + std::to_string(left - 1)) : test::Response();
      r.body = list_page("hop-" + std::to_string(left));
      return r;
    }
    return test::Response::json("", 404);
  });
  const std::vector<std::pair<std::uint32_t, std::string>> cases{
      {2, "redirect-2"},  // another host: the redirect reply itself is parsed
      {3, "redirect-3"},  // plain http on the site's host
      {4, "hop-1"},       // a third redirect is not followed
      {5, "hop-0"},       // two are
  };
  for (const auto& [page, id] : cases) {
    auto r = list("trending", "", page);
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->data.size(), 1u) << page;
    EXPECT_EQ(r->data[0].id, id);
  }
}

TEST_F(SoundCatalogTest, FailuresAreReportedAndNeverCached) {
  const std::string page = list_page("big");
  // Pads the page with spaces to exactly `size` bytes. The reply holds `page` by reference, and
  // `page` outlives every call.
  auto sized = [&](std::size_t size, bool declared) {
    return [&page, size, declared](const test::Request&) {
      test::Response r;
      r.body = page + std::string(size - page.size(), ' ');
      r.declare_length = declared;
      return r;
    };
  };
  struct Case {
    std::function<test::Response(const test::Request&)> script;
    std::string sentence;  // empty: answered
  };
  // Each failure must come back as its sentence, without the query, and leave the cache empty.
  const std::vector<Case> cases{
      // The address, never its query (the search).
      {[](const test::Request&) { return test::Response::json("busy", 503); },
       "MyInstants returned an error: HTTP status 503 for " + site() + "/en/search/"},
      {sized(kMyInstantsPageLimit + 1, true), "MyInstants returned an unexpectedly large page."},
      {sized(kMyInstantsPageLimit + 1, false), "MyInstants returned an unexpectedly large page."},
      {sized(kMyInstantsPageLimit, false), ""},
      {[](const test::Request&) {
         test::Response r;
         // \xE9 on its own, followed by '/', is not valid UTF-8.
         r.body = list_page("caf\xE9");
         return r;
       },
       "MyInstants returned an invalid page encoding."},
      {[](const test::Request&) {
         test::Response r;
         r.body = "<p>";
         // Declares more bytes than it sends, so the read fails partway.
         r.declared_length = 100;
         return r;
       },
       "Could not read MyInstants results: request for " + site() + "/en/search/ failed: "},
  };
  for (const Case& c : cases) {
    answer(c.script);
    auto r = list("search", "rock & roll", 2);
    if (c.sentence.empty()) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->data.size(), 1u);
      // Empties the cache so the failures after it can check that nothing was stored.
      cache.lock()->clear();
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with(c.sentence)) << r.error();
    // Neither the query string nor any part of the search may appear in the error.
    for (std::string_view query : {"?", "rock", "page="})
      EXPECT_EQ(r.error().find(query), std::string::npos) << r.error();
    EXPECT_TRUE(cache.lock()->empty());
  }

  // A port with nothing listening, so the connection itself fails.
  const test::ClosedPort closed;
  MyInstantsSite nowhere;
  nowhere.root = "https://127.0.0.1:" + std::to_string(closed.port());
  auto unreachable = run(SoundCatalog(nowhere).list(cache, "search", "rock", 2));
  ASSERT_FALSE(unreachable);
  EXPECT_TRUE(unreachable.error().starts_with("Could not reach MyInstants: request for " + nowhere.root +
                                              "/en/search/ failed: "))
      << unreachable.error();
  EXPECT_EQ(unreachable.error().find('?'), std::string::npos) << unreachable.error();
}
