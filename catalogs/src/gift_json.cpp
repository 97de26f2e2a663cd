// The gift catalogue's JSON: a streaming record reader over nlohmann's SAX events, the writer in
// field order, and the validation rules.
#include "catalogs/gifts.hpp"

#include "common/text.hpp"
#include "common/json_text.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <set>
#include <unordered_set>
#include <utility>

namespace gantrove::catalogs {
namespace {

using Json = nlohmann::json;

// Reads the text byte by byte for the parser and remembers how far it got, so that the reader's
// own errors can name a line and column as the parser's do.
struct TrackedChars {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  // `at` is the next character. `furthest` points at one pointer shared by both ends of the range
  // and by the reader.
  const char* at = nullptr;
  const char** furthest = nullptr;

  reference operator*() const { return *at; }
  // Each step records the new position. When the parser stops, the shared pointer is just past the
  // last character it consumed, which CatalogReader::fail turns into a line and column.
  TrackedChars& operator++() {
    *furthest = ++at;
    return *this;
  }
  TrackedChars operator++(int) {
    TrackedChars before = *this;
    ++*this;
    return before;
  }
  // Only the position is compared, so an iterator equals the end iterator once `at` reaches the
  // text's end.
  bool operator==(const TrackedChars& other) const { return at == other.at; }
};

// None is a value with no named place. Unknown is a key outside the shape, whose value is accepted
// and dropped.
enum class Field { None, Unknown, UpdatedAt, Count, Gifts, Verified, Id, Name, Coins, Icon };

struct FieldName {
  std::string_view key;
  Field field;
};
constexpr std::array<FieldName, 4> kTopFields{{
    {"updated_at", Field::UpdatedAt}, {"count", Field::Count}, {"gifts", Field::Gifts}, {"verified", Field::Verified}}};
constexpr std::array<FieldName, 4> kGiftFields{{
    {"id", Field::Id}, {"name", Field::Name}, {"coins", Field::Coins}, {"icon", Field::Icon}}};
// verified is not required, so a feed without it reads with verified false. Every gift field is
// required.
constexpr std::array<std::string_view, 3> kRequiredTop{"updated_at", "count", "gifts"};
constexpr std::array<std::string_view, 4> kRequiredGift{"id", "name", "coins", "icon"};

// The "expected ..." half of a type error. The two integer ranges are the limits of uint64 and
// uint32.
std::string_view expectation(Field field) {
  switch (field) {
    case Field::UpdatedAt:
    case Field::Name:
    case Field::Icon: return "a string";
    case Field::Count:
    case Field::Id: return "an integer from 0 to 18446744073709551615";
    case Field::Coins: return "an integer from 0 to 4294967295";
    case Field::Verified: return "a boolean";
    case Field::Gifts: return "a sequence of gifts";
    case Field::None:
    case Field::Unknown: break;
  }
  return "a value";
}

// Where the reader is in the catalogue's shape. Values of unknown keys are skipped whole.
enum class Level { Outside, Catalog, GiftList, Gift, Finished };

class CatalogReader {
 public:
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  CatalogReader(std::string_view text, const char* const* furthest) : text_(text), furthest_(furthest) {}

  bool null() { return scalar("null"); }
  bool boolean(bool value) {
    // A boolean under any key but verified is a type error, unless the key is unknown.
    if (Field f = take_scalar_field(); f != Field::Verified) return f == Field::Unknown || mismatch(f, value ? "boolean `true`" : "boolean `false`");
    catalog_.verified = value;
    return true;
  }
  bool number_integer(Json::number_integer_t value) {
    // nlohmann reports negative numbers and "-0" as signed. Zero and above go to the unsigned
    // handler, so "-0" reads as 0. A negative number is a type error under every known key.
    if (value >= 0) return number_unsigned(static_cast<std::uint64_t>(value));  // "-0"
    return scalar("integer `" + std::to_string(value) + "`");
  }
  bool number_unsigned(Json::number_unsigned_t value) {
    const Field f = take_scalar_field();
    switch (f) {
      case Field::Count: catalog_.count = value; return true;
      case Field::Id: gift_.id = value; return true;
      // coins arrives as uint64 and is range-checked here: 4294967296 gives an "invalid value"
      // error rather than a type error.
      case Field::Coins:
        if (value > std::numeric_limits<std::uint32_t>::max())
          return fail("invalid value: integer `" + std::to_string(value) + "`, expected " + std::string(expectation(f)));
        gift_.coins = static_cast<std::uint32_t>(value);
        return true;
      case Field::Unknown: return true;
      default: return mismatch(f, "integer `" + std::to_string(value) + "`");
    }
  }
  bool number_float(Json::number_float_t, const string_t& text) { return scalar("floating point `" + text + "`"); }
  bool string(string_t& value) {
    const Field f = take_scalar_field();
    switch (f) {
      case Field::UpdatedAt: catalog_.updated_at = std::move(value); return true;
      case Field::Name: gift_.name = std::move(value); return true;
      case Field::Icon: gift_.icon = std::move(value); return true;
      case Field::Unknown: return true;
      default: return mismatch(f, "string");
    }
  }
  bool binary(binary_t&) { return scalar("binary"); }

  bool start_object(std::size_t) {
    // Inside a skipped value, or under an unknown key, an object only deepens the skip.
    if (skip_ > 0 || pending_ == Field::Unknown) return begin_skip();
    if (level_ == Level::Outside) return enter(Level::Catalog);
    if (level_ == Level::GiftList) {
      // Clears the fields that the previous gift moved out of.
      gift_ = {};
      return enter(Level::Gift);
    }
    // Any other object, such as one under "count" or inside a gift, is a type error.
    return mismatch(take_scalar_field(), "map");
  }
  bool end_object() {
    if (skip_ > 0) return end_skip();
    if (level_ == Level::Gift) {
      // Checked against this object's own key set; key() has already refused duplicates.
      if (!has_required(kRequiredGift)) return false;
      catalog_.gifts.push_back(std::move(gift_));
      return leave(Level::GiftList);
    }
    // Outside a skip, only the catalog object reaches here, since a gift object closes above.
    if (!has_required(kRequiredTop)) return false;
    return leave(Level::Finished);
  }
  bool start_array(std::size_t) {
    if (skip_ > 0 || pending_ == Field::Unknown) return begin_skip();
    // Only "gifts" may hold an array. Its elements then arrive with no pending field, so a
    // non-object element is reported as not a gift object.
    if (level_ == Level::Catalog && pending_ == Field::Gifts) {
      pending_ = Field::None;
      level_ = Level::GiftList;
      return true;
    }
    return mismatch(take_scalar_field(), "sequence");
  }
  bool end_array() {
    if (skip_ > 0) return end_skip();
    // Arrays inside skipped values close through end_skip above, so this is always the gift list
    // closing.
    level_ = Level::Catalog;
    return true;
  }
  bool key(string_t& name) {
    if (skip_ > 0) return true;
    // Duplicates are checked within one object: the same key in two gifts is allowed, but twice in
    // one gift is refused.
    if (!keys_.back().insert(name).second) return fail("duplicate field `" + name + "`");
    const auto& fields = level_ == Level::Gift ? kGiftFields : kTopFields;
    pending_ = Field::Unknown;
    // A name missing from the current level's table leaves pending_ as Unknown, so its whole value
    // is skipped.
    for (const FieldName& f : fields)
      if (f.key == name) pending_ = f.field;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    // "[json.exception.parse_error.101] parse error at line 1, column 2: ..." without its tag.
    std::string_view what = e.what();
    if (auto tag_end = what.find("] "); what.starts_with("[json.") && tag_end != std::string_view::npos)
      what.remove_prefix(tag_end + 2);
    // The parser's message already names its own line and column, so it is kept as it is, apart
    // from the tag.
    error_ = std::string(what);
    return false;
  }

  GiftCatalog take() { return std::move(catalog_); }
  const std::string& error() const { return error_; }

 private:
  bool enter(Level level) {
    level_ = level;
    pending_ = Field::None;
    keys_.emplace_back();
    return true;
  }
  bool leave(Level level) {
    level_ = level;
    keys_.pop_back();
    return true;
  }
  bool begin_skip() {
    ++skip_;
    pending_ = Field::None;
    return true;
  }
  bool end_skip() {
    --skip_;
    return true;
  }

  // The field whose value is arriving, or None for a value with no place (the top level, an
  // element of the gift list).
  Field take_scalar_field() {
    // Inside a skipped value, every scalar belongs to nothing and is accepted.
    if (skip_ > 0) return Field::Unknown;
    // std::exchange hands out the pending field only once, so the next value at the same place,
    // such as a list element, sees None.
    return std::exchange(pending_, Field::None);
  }
  bool scalar(const std::string& what) {
    const Field f = take_scalar_field();
    return f == Field::Unknown || mismatch(f, what);
  }
  bool mismatch(Field field, const std::string& what) {
    std::string_view expected = expectation(field);
    // A value with no field is either a non-object in the gift list or a non-object at the top
    // level.
    if (field == Field::None) expected = level_ == Level::GiftList ? "a gift object" : "a gift catalog object";
    return fail("invalid type: " + what + ", expected " + std::string(expected));
  }
  template <std::size_t N>
  bool has_required(const std::array<std::string_view, N>& names) {
    for (std::string_view name : names)
      if (!keys_.back().contains(std::string(name))) return fail("missing field `" + std::string(name) + "`");
    return true;
  }

  bool fail(std::string message) {
    const std::string_view before = text_.substr(0, static_cast<std::size_t>(*furthest_ - text_.data()));
    const std::size_t last_break = before.rfind('\n');
    const std::size_t line_start = last_break == std::string_view::npos ? 0 : last_break + 1;
    const auto line = 1 + std::count(before.begin(), before.end(), '\n');
    error_ = std::move(message) + " at line " + std::to_string(line) + " column " +
             std::to_string(before.size() - line_start);
    return false;
  }

  std::string_view text_;
  const char* const* furthest_;
  Level level_ = Level::Outside;
  Field pending_ = Field::None;
  std::size_t skip_ = 0;  // depth inside a skipped value
  std::vector<std::set<std::string>> keys_;  // the keys seen in each open object of the shape
  GiftCatalog catalog_;
  TikTokGift gift_;
  std::string error_;
};

// The name limit of 120 is in bytes, because std::string::size counts bytes.
bool gift_ok(const TikTokGift& gift) {
  return gift.id != 0 && !text::trim_white_space(gift.name).empty() && gift.name.size() <= 120 &&
         (gift.icon.empty() || gift.icon.starts_with("https://"));
}

}  // namespace

std::expected<GiftCatalog, std::string> read_gift_catalog(std::string_view json) {
  const char* furthest = json.data();
  CatalogReader reader(json, &furthest);
  TrackedChars first{json.data(), &furthest};
  TrackedChars last{json.data() + json.size(), &furthest};
  // sax_parse stops at the first handler that returns false, and in its default strict mode it
  // also refuses text after the value. Either way the reader's stored message becomes the failure.
  if (!Json::sax_parse(first, last, &reader)) return std::unexpected(reader.error());
  return reader.take();
}

std::string write_gift_catalog(const GiftCatalog& catalog) {
  using Ordered = nlohmann::ordered_json;
  Ordered gifts = Ordered::array();
  for (const TikTokGift& g : catalog.gifts) {
    gifts.push_back(Ordered{{"id", g.id}, {"name", g.name}, {"coins", g.coins}, {"icon", g.icon}});
  }
  Ordered doc{{"updated_at", catalog.updated_at}, {"count", catalog.count}, {"gifts", std::move(gifts)},
              {"verified", catalog.verified}};
  return compact_json_text(doc);
}

std::expected<void, std::string> validate_gift_catalog(const GiftCatalog& catalog) {
  auto fail = [](std::string_view sentence) { return std::unexpected(std::string(sentence)); };
  // updated_at needs some text that is not white space, and at most 100 bytes.
  if (text::trim_white_space(catalog.updated_at).empty() || catalog.updated_at.size() > 100)
    return fail("Gift catalog has an invalid update time.");
  // count must equal the number of gifts and lie from 1 to 10000, so an empty catalogue fails.
  if (catalog.count != catalog.gifts.size() || catalog.count < 1 || catalog.count > 10'000)
    return fail("Gift catalog has an invalid count.");
  std::unordered_set<std::uint64_t> seen;
  for (const TikTokGift& gift : catalog.gifts) {
    // The set holds every id already seen; the first bad or repeated gift ends the check.
    if (!gift_ok(gift) || !seen.insert(gift.id).second) return fail("Gift catalog contains an invalid or duplicate gift.");
  }
  return {};
}

}  // namespace gantrove::catalogs
