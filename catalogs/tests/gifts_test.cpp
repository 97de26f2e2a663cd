/*
 * Tests the gift catalog: reading and writing its JSON, validating it, and get_gift_catalog.
 * get_gift_catalog downloads the feed over HTTPS, caches it in a data directory and falls back to
 * that cache. The fixture points a GiftFeed at a fake server signed by a test CA and hands it a
 * clock that reads the fixture's `now`. Cache age is therefore set by stamping the cache file's
 * modification time and then moving `now`. Tests swap `reply` to script the answer for the feed
 * path, every other path gets 404, and the number of downloads is read from the server's request
 * log.
 */
#include "catalogs/gifts.hpp"

#include "fake_server.hpp"
#include "run.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace gantrove;
using namespace gantrove::catalogs;
using gantrove::test::FakeServer;
using gantrove::test::run;
using namespace std::chrono_literals;
using SysClock = std::chrono::system_clock;

namespace {

// The name and icon are pasted in without escaping, so they must not contain quotes or
// backslashes.
std::string gift_json(std::uint64_t id, std::string name = "Rose", std::string icon = "https://p.example/rose.png") {
  return R"({"id":)" + std::to_string(id) + R"(,"name":")" + name + R"(","coins":1,"icon":")" + icon + R"("})";
}

std::string feed_json(std::size_t count, std::string extra = "") {
  std::string gifts;
  // Gives ids 1..count and names "Gift 1", "Gift 2" and so on. The text in `extra` goes before
  // "count", so it must end with a comma.
  for (std::size_t i = 1; i <= count; ++i) gifts += (i > 1 ? "," : "") + gift_json(i, "Gift " + std::to_string(i));
  return R"({"updated_at":"2024-05-01T10:00:00Z",)" + extra + R"("count":)" + std::to_string(count) +
         R"(,"gifts":[)" + gifts + "]}";
}

// The count field matches the number of gifts here, so a test makes a mismatch by changing count
// afterwards.
GiftCatalog catalog_of(std::size_t count, std::string updated_at = "t") {
  GiftCatalog c;
  c.updated_at = std::move(updated_at);
  c.count = count;
  for (std::size_t i = 1; i <= count; ++i) c.gifts.push_back({i, "Gift", 1, ""});
  return c;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Splits nanoseconds since the epoch into seconds and nanoseconds, and sets the access and
// modification times alike. For the fixture's `now` that gives tv_sec 1700000000 and tv_nsec 123.
void set_modified(const std::filesystem::path& path, SysClock::time_point when) {
  const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch());
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(since_epoch.count() / 1'000'000'000);
  times[0].tv_nsec = times[1].tv_nsec = static_cast<long>(since_epoch.count() % 1'000'000'000);
  // ASSERT leaves only this helper on failure; the calling test goes on after the failure is
  // recorded.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct GiftCatalogTest : ::testing::Test {
  GiftCatalogTest() {
    char name[] = "/tmp/gantrove-gifts-XXXXXX";
    dir = ::mkdtemp(name);
  }
  ~GiftCatalogTest() override { std::filesystem::remove_all(dir); }

  GiftFeed feed() {
    GiftFeed f;
    // base_url ends in a slash; the feed root is given without it.
    f.service_root = server.base_url().substr(0, server.base_url().size() - 1);
    f.trust_anchor_file = ca.ca_file();
    // Reads `now` at each call, so moving `now` after the feed is built still changes what the
    // code sees.
    f.now = [this] { return now; };
    return f;
  }
  // Builds a new feed for each call, so the current `now` and `reply` are always used.
  std::expected<GiftCatalog, std::string> get(bool force_refresh = false) {
    return run(get_gift_catalog(feed(), dir, force_refresh));
  }
  std::filesystem::path cache() const { return dir / "gifts_cache.json"; }
  // A valid cache file of one gift, modified at `now`.
  void cache_one_gift() {
    write_file(cache(), R"({"updated_at":"old","count":1,"gifts":[)" + gift_json(9) + "]}");
    set_modified(cache(), now);
  }
  // Counts every request the server logged, so a test compares differences between calls.
  std::size_t downloads() const { return server.requests().size(); }

  test::TestCa ca;
  std::function<test::Response()> reply = [] { return test::Response::json(feed_json(2)); };
  // Declared after ca and reply, which members initialise in order: the server is handed &ca, and
  // its handler calls reply through this.
  FakeServer server{[this](const test::Request& req) {
                      return req.path() == "/Gantrove/api/gifts.json" ? reply() : test::Response::json("", 404);
                    },
                    &ca};
  std::filesystem::path dir;
  // The extra 123 ns makes cache ages depend on sub-second modification times.
  SysClock::time_point now = SysClock::time_point(std::chrono::seconds(1'700'000'000) + 123ns);
};

}  // namespace

// Unknown keys are skipped at any depth and left out on writing. The writer uses a fixed key order
// and adds "verified", false unless set.
TEST(GiftCatalogJson, ReadsTheKnownKeysAndRefusesTheWholeTextOnAnyFault) {
  auto good = read_gift_catalog(
      R"({"extra":{"deep":[{"id":"x"}]},"updated_at":"u","count":1,"gifts":[{"id":7,"x":[1,2],"name":"N","coins":4294967295,"icon":""}]} )");
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ(write_gift_catalog(*good),
            R"({"updated_at":"u","count":1,"gifts":[{"id":7,"name":"N","coins":4294967295,"icon":""}],"verified":false})");
  EXPECT_TRUE(read_gift_catalog(R"({"updated_at":"u","count":1,"gifts":[],"verified":true})")->verified);

  // 18446744073709551616 is one past the largest 64-bit unsigned value, and 4294967296 is one past
  // the largest 32-bit one, which coins accepts at 4294967295.
  const std::vector<std::pair<std::string, std::string>> bad{
      {R"({"updated_at":"u","count":1,"count":1,"gifts":[]})", "duplicate field `count`"},
      {R"({"updated_at":"u","count":1,"gifts":[{"id":1,"id":2,"name":"","coins":1,"icon":""}]})", "duplicate field `id`"},
      {R"({"x":1,"x":2,"updated_at":"u","count":1,"gifts":[]})", "duplicate field `x`"},
      {R"({"updated_at":"u","count":1.0,"gifts":[]})", "invalid type: floating point `1.0`"},
      {R"({"updated_at":"u","count":1e2,"gifts":[]})", "invalid type: floating point `1e2`"},
      {R"({"updated_at":"u","count":-1,"gifts":[]})", "invalid type: integer `-1`"},
      {R"({"updated_at":"u","count":18446744073709551616,"gifts":[]})", "invalid type: floating point"},
      {R"({"updated_at":"u","count":1,"gifts":[{"id":1,"name":"n","coins":4294967296,"icon":""}]})",
       "invalid value: integer `4294967296`"},
      {R"({"updated_at":"u","count":1,"gifts":[{"id":1,"name":"n","icon":""}]})", "missing field `coins`"},
      {R"({"count":1,"gifts":[]})", "missing field `updated_at`"},
      {R"({"updated_at":5,"count":1,"gifts":[]})", "invalid type: integer `5`, expected a string"},
      {R"({"updated_at":"u","count":1,"gifts":[1]})", "expected a gift object"},
      {R"({"updated_at":"u","count":1,"gifts":{}})", "invalid type: map"},
      {R"({"updated_at":"u","count":1,"gifts":[],"verified":null})", "invalid type: null, expected a boolean"},
      {R"([])", "expected a gift catalog object"},
      {R"({"updated_at":"u","count":1,"gifts":[]} x)", "syntax error"},
      {R"({"updated_at":"u",)", "syntax error"},
  };
  // Each bad text fails as a whole, naming the fault and a line and column.
  for (const auto& [text, wanted] : bad) {
    auto r = read_gift_catalog(text);
    ASSERT_FALSE(r) << text;
    EXPECT_NE(r.error().find(wanted), std::string::npos) << text << " -> " << r.error();
    EXPECT_NE(r.error().find("line 1"), std::string::npos) << r.error();
    EXPECT_NE(r.error().find("column"), std::string::npos) << r.error();
  }
  auto placed = read_gift_catalog("{\n  \"updated_at\": \"u\",\n  \"count\": true,\n \"gifts\": []}");
  ASSERT_FALSE(placed);
  EXPECT_NE(placed.error().find("at line 3 column 15"), std::string::npos) << placed.error();
}

TEST(GiftCatalogJson, ValidationRulesAtTheirBoundaries) {
  const std::string invalid_time = "Gift catalog has an invalid update time.";
  const std::string invalid_count = "Gift catalog has an invalid count.";
  const std::string invalid_gift = "Gift catalog contains an invalid or duplicate gift.";
  auto with_gift = [](TikTokGift gift) {
    GiftCatalog c = catalog_of(1);
    c.gifts[0] = std::move(gift);
    return c;
  };
  auto mismatched = catalog_of(2);
  mismatched.count = 3;
  auto duplicate = catalog_of(2);
  duplicate.gifts[1].id = 1;
  const std::vector<std::pair<GiftCatalog, std::string>> cases{
      {catalog_of(1, std::string(100, 'u')), ""},
      {catalog_of(1, " " + std::string(99, 'u') + " "), invalid_time},  // 101 bytes untrimmed
      {catalog_of(1, " \u3000\t"), invalid_time},
      {catalog_of(1, ""), invalid_time},
      {catalog_of(0), invalid_count},
      {catalog_of(10'000), ""},
      {catalog_of(10'001), invalid_count},
      {mismatched, invalid_count},
      {with_gift({1, std::string(120, 'n'), 0, ""}), ""},
      {with_gift({1, std::string(121, 'n'), 0, ""}), invalid_gift},
      {with_gift({1, "\u00A0 ", 0, ""}), invalid_gift},
      {with_gift({0, "n", 0, ""}), invalid_gift},
      {with_gift({1, "n", 0, "https://"}), ""},
      {with_gift({1, "n", 0, "http://p.example/x.png"}), invalid_gift},
      {with_gift({1, "n", 0, "https:/"}), invalid_gift},
      {duplicate, invalid_gift},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto r = validate_gift_catalog(cases[i].first);
    // An empty string stands for a catalog that validates.
    EXPECT_EQ(r ? std::string() : r.error(), cases[i].second) << i;
  }
}

// A download is marked verified. The cache holds exactly the writer form, so the unknown "note"
// key is gone.
TEST_F(GiftCatalogTest, DownloadsValidatesAndCachesTheWriterForm) {
  reply = [] { return test::Response::json(feed_json(2, R"("note":{"a":[1]},)")); };
  auto r = get(false);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->verified);
  ASSERT_EQ(r->gifts.size(), 2u);
  EXPECT_EQ(r->gifts[1].name, "Gift 2");
  EXPECT_EQ(read_file(cache()), write_gift_catalog(*r));
  EXPECT_NE(read_file(cache()).find(R"(,"verified":true})"), std::string::npos);
  EXPECT_EQ(read_file(cache()).find("note"), std::string::npos);
  // Nothing else is left in the directory: the temporary file became the cache.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  // The feed request carries no User-Agent header.
  EXPECT_EQ(server.requests().at(0).count("User-Agent"), 0u);
}

// A cache is fresh from age 0 up to, but not including, 12 hours. An age of exactly 12 h, a future
// modification time, or a forced refresh all download. Answers from the cache are never verified.
TEST_F(GiftCatalogTest, ACacheYoungerThanTwelveHoursSparesTheDownload) {
  struct Case {
    std::chrono::nanoseconds age;
    bool force_refresh;
    bool downloads;
  };
  const std::vector<Case> cases{
      {0ns, false, false},
      {12h - 1ns, false, false},
      {12h, false, true},
      {-1s, false, true},  // modified in the future
      {1h, true, true},
  };
  std::size_t seen = 0;
  for (const Case& c : cases) {
    cache_one_gift();
    // The file is stamped at `now`, then `now` moves ahead by the age. It is put back so the next
    // case stamps the same moment.
    const auto modified = now;
    now += c.age;
    auto r = get(c.force_refresh);
    now = modified;
    ASSERT_TRUE(r) << r.error();
    // Only requests made since the previous case count.
    EXPECT_EQ(downloads() - seen, c.downloads ? 1u : 0u) << c.age.count();
    EXPECT_EQ(r->verified, c.downloads);
    EXPECT_EQ(r->gifts.size(), c.downloads ? 2u : 1u);
    seen = downloads();
  }
  // The cache file's own "verified" never reaches an answer from the cache.
  write_file(cache(), R"({"updated_at":"u","count":1,"gifts":[)" + gift_json(3) + R"(],"verified":true})");
  set_modified(cache(), now);
  EXPECT_FALSE(get(false)->verified);
}

// Each scripted failure is tried without a cache, where it must fail with its sentence and never
// leak the query. It is then tried with a cache, where the forced refresh still fails but the old
// cached gift is returned.
TEST_F(GiftCatalogTest, FailuresFallBackToAnyCachedCopy) {
  // Declares ten bytes more than it sends, so reading the body fails partway.
  auto truncated = [] {
    test::Response r = test::Response::json(feed_json(2));
    r.declared_length = r.body.size() + 10;
    return r;
  };
  const std::vector<std::pair<std::function<test::Response()>, std::string>> cases{
      {[] { return test::Response::json("oops", 500); }, "Gift catalog server returned an error: HTTP status 500 for https://"},
      // The address the answer came from, without its query.
      {[] { return test::Response::redirect("/moved?token=secret"); },
       "Gift catalog server returned an error: HTTP status 404 for " + server.base_url() + "moved"},
      {[] { return test::Response::json("{", 200); }, "Gift catalog is invalid: parse error at line 1, column 2"},
      {[] { return test::Response::json(feed_json(0)); }, "Gift catalog has an invalid count."},
      {truncated, "Could not read gift catalog: request for https://"},
      {[] { return test::Response::redirect("/Gantrove/api/gifts.json"); }, "Could not reach the gift catalog: request for"},
  };
  for (const auto& [script, sentence] : cases) {
    reply = script;
    std::filesystem::remove(cache());
    auto bare = get(true);
    ASSERT_FALSE(bare) << sentence;
    EXPECT_TRUE(bare.error().starts_with(sentence)) << bare.error();
    EXPECT_EQ(bare.error().find("token"), std::string::npos) << bare.error();

    cache_one_gift();
    auto fallback = get(true);
    ASSERT_TRUE(fallback) << fallback.error();
    EXPECT_FALSE(fallback->verified);
    EXPECT_EQ(fallback->gifts.at(0).id, 9u);
  }

  // Port 1 on the loopback address is not expected to be listening, so the connection itself
  // fails.
  GiftFeed nowhere = feed();
  nowhere.service_root = "https://127.0.0.1:1";
  std::filesystem::remove(cache());
  auto unreachable = run(get_gift_catalog(nowhere, dir, false));
  ASSERT_FALSE(unreachable);
  EXPECT_TRUE(unreachable.error().starts_with("Could not reach the gift catalog: ")) << unreachable.error();

  // A data directory that could not be found arrives as an error and is reported under its own
  // prefix.
  auto lost = run(get_gift_catalog(feed(), std::unexpected("no home directory"), false));
  EXPECT_EQ(lost.error(), "Could not locate Gantrove's data directory: no home directory");
}

// The limit holds whether or not the length is declared: exactly kGiftFeedLimit bytes pass (the
// padding spaces are valid JSON whitespace) and one more fails.
TEST_F(GiftCatalogTest, TheBodyIsCappedWithAndWithoutADeclaredLength) {
  const std::string feed = feed_json(1);
  for (bool declared : {true, false}) {
    for (std::size_t size : {kGiftFeedLimit, kGiftFeedLimit + 1}) {
      // Captures the loop variables by reference; get calls it within the same iteration.
      reply = [&] {
        test::Response r = test::Response::json(feed + std::string(size - feed.size(), ' '));
        r.declare_length = declared;
        return r;
      };
      std::filesystem::remove(cache());
      auto r = get(true);
      if (size == kGiftFeedLimit) {
        EXPECT_TRUE(r) << declared << ": " << r.error();
      } else {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Gift catalog is larger than expected.") << declared;
      }
    }
  }
  // A declared length over the limit is refused even though the body is only "{}".
  reply = [] {
    test::Response r = test::Response::json("{}");
    r.declared_length = kGiftFeedLimit + 1;
    return r;
  };
  EXPECT_EQ(get(true).error(), "Gift catalog is larger than expected.");
}

// Unwritable directories are tested in two ways. A data directory that cannot be created fails
// with no cache to fall back on. A directory that takes no writes still lets an existing cache
// answer, and leaves that cache untouched.
TEST_F(GiftCatalogTest, AnUnwritableDataDirectory) {
  // Nothing can be created under /proc, not even by root.
  auto r = run(get_gift_catalog(feed(), std::filesystem::path("/proc/gantrove-test"), true));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Could not create gift cache: ")) << r.error();

  // A directory that takes no writes: read-only for a normal user; for root, whom permissions do
  // not stop, a file size limit makes the write itself fail.
  const bool root = ::geteuid() == 0;
  // Saves the file size limit and the SIGXFSZ handler, and puts both back afterwards along with
  // the directory's full owner permissions.
  auto unwritable = [&](std::function<std::expected<GiftCatalog, std::string>()> call) {
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Ignoring SIGXFSZ makes a write over the limit return an error instead of ending the process.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    if (root) {
      // A 16-byte soft limit is too small for the cache text, while the hard limit is left as it
      // was.
      rlimit tiny{16, saved.rlim_max};
      ::setrlimit(RLIMIT_FSIZE, &tiny);
    } else {
      std::filesystem::permissions(dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    }
    auto result = call();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
    return result;
  };
  // The refresh downloads "Gift 1", cannot store it, and falls back to the cached gift 9.
  cache_one_gift();
  auto fallback = unwritable([&] { return get(true); });
  ASSERT_TRUE(fallback) << fallback.error();
  EXPECT_FALSE(fallback->verified);
  EXPECT_EQ(fallback->gifts.at(0).id, 9u);
  EXPECT_EQ(read_file(cache()).find("Gift 1"), std::string::npos) << "the older cache stays";

  std::filesystem::remove(cache());
  auto failed = unwritable([&] { return get(true); });
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with(root ? "Could not write gift cache: " : "Could not create gift cache file: "))
      << failed.error();
  // Even when the write fails, no temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 0) << "temporary files are removed";
}
