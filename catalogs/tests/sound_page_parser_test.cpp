/*
 * Checks parse_myinstants_page against handmade HTML. Small helpers build a sound card (a div with
 * a link and a play button), wrap it in a standards-mode page and parse it against the site root,
 * with any parse error reported as a test failure. The tests cover four things: which cards yield
 * a sound, document order and template exclusion, the page count read from the title, and limits
 * on time and memory for pathological markup.
 */
#include "catalogs/sound_catalog.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

using namespace gantrove;
using namespace gantrove::catalogs;
using namespace std::chrono_literals;

namespace {

const Url kRoot = *parse_url("https://www.myinstants.com");

// The parser needs three parts for a sound: a container whose class list holds `card_class`, an
// "instant-link" anchor, and a "small-button" button with an onclick.
std::string card(std::string_view href, std::string_view onclick, std::string_view title,
                 std::string_view card_class = "instant") {
  return "<div class=\"" + std::string(card_class) + "\"><a class=\"instant-link\" href=\"" + std::string(href) +
         "\">" + std::string(title) + "</a><button class=\"small-button\" onclick=\"" + std::string(onclick) +
         "\"></button></div>";
}

// Only the first quoted argument carries the sound's reference; the other two are fixed filler.
std::string play(std::string_view reference) { return "play('" + std::string(reference) + "', 'loader-1', 'x')"; }

// Records a failure instead of aborting, and returns an empty page so the caller's checks still
// run.
SoundPage parse(std::string_view html, std::uint32_t page = 1) {
  auto r = parse_myinstants_page(html, page, kRoot);
  EXPECT_TRUE(r) << r.error();
  return r.value_or(SoundPage{});
}

std::string page_of(std::string_view body) { return "<!DOCTYPE html><html><body>" + std::string(body) + "</body></html>"; }

std::vector<std::string> ids(const SoundPage& page) {
  std::vector<std::string> out;
  for (const auto& sound : page.data) out.push_back(sound.id);
  return out;
}

}  // namespace

TEST(SoundPageParser, ACardGivesASoundOnlyWithEverythingItNeeds) {
  const std::string ok_play = play("/media/sounds/a.mp3");
  struct Case {
    std::string card;
    std::string id;  // empty: skipped
    std::string title = "T";
  };
  // An id of 120 characters passes and 121 fails; a title of 240 passes, but 241 still fails after
  // trimming. A title of only blanks, including U+3000, is skipped. Percent-encoded or non-ASCII
  // ids, another host, other paths and a malformed play call each drop the card.
  const std::vector<Case> cases{
      {card("/en/instant/abc-1_2/", ok_play, "  Hello\n"), "abc-1_2", "Hello"},
      {card("/en/instant/x", ok_play, "Rock &amp; <b>Roll</b>"), "x", "Rock & Roll"},
      {card("/en/instant/", ok_play, "T"), "instant"},
      {card("/en/instant/x///", ok_play, "T"), "x"},
      {card("https://evil.example/en/instant/x/", ok_play, "T"), ""},
      {card("/en/instants/x/", ok_play, "T"), ""},
      {card("/en/instant/caf%C3%A9/", ok_play, "T"), ""},
      {card("/en/instant/caf\u00E9/", ok_play, "T"), ""},
      {card("/en/instant/" + std::string(120, 'i') + "/", ok_play, "T"), std::string(120, 'i')},
      {card("/en/instant/" + std::string(121, 'i') + "/", ok_play, "T"), ""},
      {card("/en/instant/x/", "go('/media/sounds/a.mp3')", "T"), ""},
      {card("/en/instant/x/", "play('/media/sounds/a.mp3", "T"), ""},
      {card("/en/instant/x/", play("/media/other/a.mp3"), "T"), ""},
      {card("/en/instant/x/", play("https://cdn.example/media/sounds/a.mp3"), "T"), ""},
      {card("/en/instant/x/", ok_play, " \u3000 "), ""},
      {card("/en/instant/x/", ok_play, std::string(240, 't')), "x", std::string(240, 't')},
      {card("/en/instant/x/", ok_play, " " + std::string(241, 't') + " "), ""},
      {card("/en/instant/x/", ok_play, "T", "box instant\tlarge"), "x"},
      {card("/en/instant/x/", ok_play, "T", "instants"), ""},
      {card("/en/instant/x/", ok_play, "T", "INSTANT"), ""},
      {"<div class=\"instant\"><a class=\"instant-link\" href=\"/en/instant/x/\">T</a></div>", ""},
      {"<div class=\"instant\"><a href=\"/en/instant/x/\">T</a><button class=\"small-button\" onclick=\"" + ok_play +
           "\"></button></div>",
       ""},
  };
  // An empty expected id means the card must be skipped entirely, not kept with partial data.
  for (const Case& c : cases) {
    const SoundPage page = parse(page_of(c.card));
    if (c.id.empty()) {
      EXPECT_TRUE(page.data.empty()) << c.card;
      continue;
    }
    // ASSERT ends the test here, so indexing data[0] below never runs on an empty result.
    ASSERT_EQ(page.data.size(), 1u) << c.card;
    EXPECT_EQ(page.data[0].id, c.id);
    EXPECT_EQ(page.data[0].title, c.title);
    EXPECT_EQ(page.data[0].mp3, "https://www.myinstants.com/media/sounds/a.mp3");
  }

  // Absolute http addresses on the site keep their scheme, query and fragment.
  const SoundPage http = parse(page_of(card("http://www.myinstants.com/en/instant/h/?x=1#f",
                                            play("http://www.myinstants.com/media/sounds/h.mp3?v=2"), "H")));
  // Relative play references resolve to https via kRoot, but this absolute http link on the same
  // host keeps http.
  ASSERT_EQ(http.data.size(), 1u);
  EXPECT_EQ(http.data[0].url, "http://www.myinstants.com/en/instant/h/?x=1#f");
  EXPECT_EQ(http.data[0].mp3, "http://www.myinstants.com/media/sounds/h.mp3?v=2");
  // Without a doctype the page is in quirks mode, where class names ignore ASCII case.
  EXPECT_EQ(parse(card("/en/instant/q/", ok_play, "T", "INSTANT")).data.size(), 1u);
}

TEST(SoundPageParser, CardsInDocumentOrderWithTemplatesLeftOut) {
  const std::string a = card("/en/instant/a/", play("/media/sounds/a.mp3"), "A");
  const std::string b = card("/en/instant/b/", play("/media/sounds/b.mp3"), "B");
  const std::string bad = card("https://other.example/en/instant/z/", play("/media/sounds/z.mp3"), "Z");
  // The off-site card is dropped without disturbing order, and the repeated card is kept twice: a,
  // a, b.
  EXPECT_EQ(ids(parse(page_of(a + bad + a + b))), (std::vector<std::string>{"a", "a", "b"}));
  // Content under <template> is inert, so only b counts.
  EXPECT_EQ(ids(parse(page_of("<template>" + a + "</template>" + b))), (std::vector<std::string>{"b"}));
  // A card inside a card: both are cards, and the outer one's first link is the inner one's.
  const std::string nested = "<div class=\"instant\"><p>" + a + "</p>" + b + "</div>";
  // The outer card's first link and button are a's, giving "a" for it, then inner a, then b.
  EXPECT_EQ(ids(parse(page_of(nested))), (std::vector<std::string>{"a", "a", "b"}));
  // A link or button inside a template is not part of the card.
  const std::string hidden = "<div class=\"instant\"><template><a class=\"instant-link\" href=\"/en/instant/h/\">H</a>"
                             "</template><button class=\"small-button\" onclick=\"" + play("/media/sounds/h.mp3") +
                             "\"></button></div>";
  // The button alone is outside the template, and without the hidden link the card yields nothing.
  EXPECT_TRUE(parse(page_of(hidden)).data.empty());
  EXPECT_TRUE(parse("").data.empty());
  // A BOM and stray tags still parse successfully, since parse() expects success, just with no
  // sounds.
  EXPECT_TRUE(parse("\xEF\xBB\xBF<<<>>></div></a><div class=instant>").data.empty());
}

TEST(SoundPageParser, ThePageCountComesFromTheTitle) {
  struct Case {
    std::string title;
    std::uint32_t page;
    std::optional<std::uint32_t> total;
    std::optional<bool> has_next;
  };
  // has_next is true only when the requested page is below the total, so page 5 of 3 gives false.
  // The total must be the last word or be followed by blanks and more words. Trailing punctuation,
  // thousands separators, values past the uint32 range and a lowercase "page" all leave both
  // fields empty.
  const std::vector<Case> cases{
      {"Best sounds - Page 1 of 3", 1, 3, true},
      {"Page 3 of 3", 3, 3, false},
      {"Page 3 of 3", 5, 3, false},
      {"Page 2 of \u3000 12 sounds", 2, 12, true},
      {"Page 9 of +3", 1, 3, true},  // the number after "Page " is not read
      {"Page 1 of 3.", 1, std::nullopt, std::nullopt},
      {"Page 1 of 3, more", 1, std::nullopt, std::nullopt},
      {"Page 1 of 1,000", 1, std::nullopt, std::nullopt},
      {"Page 1 of 4294967296", 1, std::nullopt, std::nullopt},
      {"Page 1 of", 1, std::nullopt, std::nullopt},
      {"page 1 of 3", 1, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const SoundPage page = parse("<!DOCTYPE html><title>" + c.title + "</title>", c.page);
    EXPECT_EQ(page.page, c.page);
    EXPECT_EQ(page.total_pages, c.total) << c.title;
    EXPECT_EQ(page.has_next, c.has_next) << c.title;
  }
  // Only the <title> element is searched for the count.
  EXPECT_FALSE(parse("<p>Page 1 of 3</p>").total_pages);
  // With two titles the first one decides: 4.
  EXPECT_EQ(parse("<title>Page 1 of 4</title><title>Page 1 of 5</title>").total_pages, 4u);
}

TEST(SoundPageParser, HostileMarkupIsBoundedInTimeAndMemory) {
  // Gumbo takes time quadratic in the depth of nested blocks (about 20 s for 100,000).
  std::string blocks;
  for (int i = 0; i < 100'000; ++i) blocks += "<div>";
  // The fourth argument limits parse time; 200 ms cannot finish 100,000 nested divs, so the parse
  // fails.
  auto slow = parse_myinstants_page(blocks, 1, kRoot, 200ms);
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error(), "Invalid MyInstants page.");

  // Formatting elements re-created in every new block: a 40 kB page would take gigabytes.
  std::string reopened = "<div>";
  for (int i = 0; i < 2000; ++i) reopened += "<b x=" + std::to_string(i) + ">";
  for (int i = 0; i < 2000; ++i) reopened += "</div><div>x";
  // Fails even under the default limits, with the same message.
  auto large = parse_myinstants_page(reopened, 1, kRoot);
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error(), "Invalid MyInstants page.");

  // A card under 800,000 levels of nesting (4.8 MB) is still found, and the deep tree goes away
  // without recursion. Time is not the point here: a loaded machine gets all it needs.
  std::string deep;
  for (int i = 0; i < 800'000; ++i) deep += "<span>";
  deep += card("/en/instant/deep/", play("/media/sounds/d.mp3"), "D");
  // Ten minutes so that only memory is under test.
  auto found = parse_myinstants_page(deep, 1, kRoot, std::chrono::minutes(10));
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(ids(*found), (std::vector<std::string>{"deep"}));
  // ru_maxrss is reported in KiB on Linux, so the bound is 512 MiB of peak resident memory for the
  // whole process.
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  EXPECT_LT(usage.ru_maxrss, 512 * 1024) << "peak resident size in KiB";
}
