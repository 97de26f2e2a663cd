// The MyInstants list page scraper: gumbo builds the document (WHATWG parsing rules); the few
// type-and-class queries the page needs are answered by iterative walks over it.
#include "catalogs/sound_catalog.hpp"

#include "common/text.hpp"

#include <gumbo.h>

#include <csetjmp>
#include <cstdlib>
#include <map>
#include <unordered_map>
#include <vector>

namespace gantrove::catalogs {
namespace {

using Clock = std::chrono::steady_clock;

// Gumbo's memory. Every block comes from here and goes away with the arena, so nothing is freed
// node by node: gumbo's own clean-up recurses once per level of nesting and overflows the stack
// on a deeply nested page. The arena also bounds the parse: some inputs make gumbo's tree builder
// allocate or work quadratically (misnested formatting elements re-created in every new block,
// thousands of nested blocks), so past a memory or time limit the parse is abandoned by a jump
// back out of the allocator. Gumbo keeps no other resources and no global state, so leaving it
// that way loses nothing but the arena.
class Arena {
 public:
  Arena(std::size_t byte_limit, Clock::time_point deadline) : limit_(byte_limit), deadline_(deadline) {}
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    while (chunks_) std::free(std::exchange(chunks_, chunks_->next));
  }

  static void* allocate(void* self, std::size_t size) { return static_cast<Arena*>(self)->take(size); }
  static void deallocate(void*, void*) {}

  std::jmp_buf escape;

 private:
  struct Chunk {
    Chunk* next;
    std::max_align_t align[1];  // the blocks start here
  };
  static constexpr std::size_t kChunkSize = 1 << 20;
  static constexpr std::size_t kAlign = alignof(std::max_align_t);
  // The clock is read once per this many allocations; each is cheap next to a clock read.
  static constexpr unsigned kClockEvery = 256;

  void* take(std::size_t size) {
    size = (size + kAlign - 1) / kAlign * kAlign;
    used_ += size;
    if (used_ > limit_ || (++calls_ % kClockEvery == 0 && Clock::now() > deadline_)) std::longjmp(escape, 1);
    if (size > kChunkSize / 4) return new_chunk(size);  // a large block gets a chunk of its own
    if (size > left_) {
      cursor_ = static_cast<std::byte*>(new_chunk(kChunkSize));
      left_ = kChunkSize;
    }
    void* block = cursor_;
    cursor_ += size;
    left_ -= size;
    return block;
  }

  void* new_chunk(std::size_t size) {
    auto* chunk = static_cast<Chunk*>(std::malloc(offsetof(Chunk, align) + size));
    if (!chunk) std::longjmp(escape, 1);
    chunk->next = chunks_;
    chunks_ = chunk;
    return chunk->align;
  }

  Chunk* chunks_ = nullptr;
  std::byte* cursor_ = nullptr;
  std::size_t left_ = 0;
  std::size_t used_ = 0;
  std::size_t limit_;
  Clock::time_point deadline_;
  unsigned calls_ = 0;
};

// The document, or null when the arena gave up on it. Only trivially destructible objects live in
// this frame, so the jump out of the allocator skips nothing that needs cleaning up.
GumboOutput* parse_in(Arena& arena, const GumboOptions& options, std::string_view html) {
  if (setjmp(arena.escape) != 0) return nullptr;
  return gumbo_parse_with_options(&options, html.data(), html.size());
}

// A document of n input bytes takes up to about 55 n bytes in gumbo's tree (one element every
// three bytes); the limit leaves room above that and stops the quadratic cases.
std::size_t memory_limit(std::size_t input) { return 64 * input + (16 << 20); }

// The children in the document tree; a template's contents are not part of it, as in the DOM.
const GumboVector* children_of(const GumboNode* node) {
  if (node->type == GUMBO_NODE_DOCUMENT) return &node->v.document.children;
  if (node->type == GUMBO_NODE_ELEMENT) return &node->v.element.children;
  return nullptr;
}

enum class Walk { Enter, Skip, Stop };

// Visits the descendants of `root` in document order (pre-order), without recursion.
template <class Visit>
void walk_descendants(const GumboNode* root, Visit visit) {
  std::vector<const GumboNode*> stack;
  auto push_children = [&stack](const GumboNode* node) {
    if (const GumboVector* children = children_of(node)) {
      for (unsigned i = children->length; i > 0; --i) stack.push_back(static_cast<const GumboNode*>(children->data[i - 1]));
    }
  };
  push_children(root);
  while (!stack.empty()) {
    const GumboNode* node = stack.back();
    stack.pop_back();
    const Walk next = visit(node);
    if (next == Walk::Stop) return;
    if (next == Walk::Enter) push_children(node);
  }
}

struct Selector {
  GumboTag tag;
  std::string_view class_name;
};
constexpr Selector kCard{GUMBO_TAG_DIV, "instant"};
constexpr Selector kLink{GUMBO_TAG_A, "instant-link"};
constexpr Selector kPlayButton{GUMBO_TAG_BUTTON, "small-button"};

const char* attribute(const GumboNode* element, const char* name) {
  const GumboAttribute* attr = gumbo_get_attribute(&element->v.element.attributes, name);
  return attr ? attr->value : nullptr;
}

bool ascii_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Class names are matched exactly, or ASCII case-insensitively in a quirks-mode document.
bool has_class(const GumboNode* element, std::string_view wanted, bool quirks) {
  const char* value = attribute(element, "class");
  if (!value) return false;
  std::string_view rest(value);
  while (!rest.empty()) {
    while (!rest.empty() && ascii_white_space(rest.front())) rest.remove_prefix(1);
    std::size_t end = 0;
    while (end < rest.size() && !ascii_white_space(rest[end])) ++end;
    std::string_view name = rest.substr(0, end);
    if (name == wanted || (quirks && text::ascii_lower(name) == wanted)) return true;
    rest.remove_prefix(end);
  }
  return false;
}

bool matches(const GumboNode* node, Selector selector, bool quirks) {
  return node->type == GUMBO_NODE_ELEMENT && node->v.element.tag == selector.tag &&
         has_class(node, selector.class_name, quirks);
}

// The concatenated text of every descendant text node.
std::string text_content(const GumboNode* element) {
  std::string out;
  walk_descendants(element, [&out](const GumboNode* node) {
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE || node->type == GUMBO_NODE_CDATA)
      out += node->v.text.text;
    return Walk::Enter;
  });
  return out;
}

struct CardParts {
  const GumboNode* link = nullptr;
  const GumboNode* button = nullptr;
};

// The first link and the first play button inside every card. Cards are searched innermost first,
// so a card that meets a card already searched takes that card's answer instead of walking its
// subtree again: every node is walked once however deeply cards nest.
std::vector<CardParts> card_parts(const std::vector<const GumboNode*>& cards, bool quirks) {
  std::unordered_map<const GumboNode*, CardParts> known;
  for (auto card = cards.rbegin(); card != cards.rend(); ++card) {
    CardParts parts;
    walk_descendants(*card, [&](const GumboNode* node) {
      if (auto inner = known.find(node); inner != known.end()) {
        if (!parts.link) parts.link = inner->second.link;
        if (!parts.button) parts.button = inner->second.button;
        return parts.link && parts.button ? Walk::Stop : Walk::Skip;
      }
      if (!parts.link && matches(node, kLink, quirks)) parts.link = node;
      if (!parts.button && matches(node, kPlayButton, quirks)) parts.button = node;
      return parts.link && parts.button ? Walk::Stop : Walk::Enter;
    });
    known.emplace(*card, parts);
  }
  std::vector<CardParts> in_order;
  for (const GumboNode* card : cards) in_order.push_back(known.at(card));
  return in_order;
}

bool on_site(const Url& url, const Url& root, std::string_view path_prefix) {
  return url.host && *url.host == *root.host && url.path.starts_with(path_prefix);
}

// The last segment of the page path (trailing "/" dropped): 1 to 120 of A-Z, a-z, 0-9, "-", "_".
std::optional<std::string> sound_id(std::string_view path) {
  while (path.ends_with('/')) path.remove_suffix(1);
  std::string_view id = path.substr(path.rfind('/') + 1);
  if (id.empty() || id.size() > 120) return std::nullopt;
  for (char c : id) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return std::nullopt;
  }
  return std::string(id);
}

// The text between "play('" and the next "'", taken as it is.
std::optional<std::string_view> play_reference(std::string_view onclick) {
  auto start = onclick.find("play('");
  if (start == std::string_view::npos) return std::nullopt;
  onclick.remove_prefix(start + 6);
  auto end = onclick.find('\'');
  if (end == std::string_view::npos) return std::nullopt;
  return onclick.substr(0, end);
}

std::optional<MyInstantsSound> build_sound(CardParts parts, const Url& root) {
  if (!parts.link || !parts.button) return std::nullopt;
  const char* href = attribute(parts.link, "href");
  const char* onclick = attribute(parts.button, "onclick");
  if (!href || !onclick) return std::nullopt;
  auto page = parse_url(href, root);
  if (!page || !on_site(*page, root, "/en/instant/")) return std::nullopt;
  auto id = sound_id(page->path);
  auto reference = play_reference(onclick);
  if (!id || !reference) return std::nullopt;
  auto sound = parse_url(*reference, root);
  if (!sound || !on_site(*sound, root, "/media/sounds/")) return std::nullopt;
  std::string title(text::trim_white_space(text_content(parts.link)));
  if (title.empty() || title.size() > 240) return std::nullopt;
  return MyInstantsSound{std::move(*id), std::move(title), page->href(), sound->href()};
}

std::vector<MyInstantsSound> read_cards(const GumboNode* document, const Url& root, bool quirks) {
  std::vector<const GumboNode*> cards;
  walk_descendants(document, [&](const GumboNode* node) {
    if (matches(node, kCard, quirks)) cards.push_back(node);
    return Walk::Enter;
  });
  // Nested cards may share their link and button; each pair is read once.
  std::map<std::pair<const GumboNode*, const GumboNode*>, std::optional<MyInstantsSound>> built;
  std::vector<MyInstantsSound> sounds;
  for (CardParts parts : card_parts(cards, quirks)) {
    auto [it, fresh] = built.try_emplace({parts.link, parts.button});
    if (fresh) it->second = build_sound(parts, root);
    if (it->second) sounds.push_back(*it->second);
  }
  return sounds;
}

std::size_t skip_white_space(std::string_view s, std::size_t at, bool white) {
  while (at < s.size()) {
    const text::Decoded d = text::decode_utf8_at(s, at);
    if (text::is_white_space(d.code_point) != white) break;
    at += d.size;
  }
  return at;
}

// "… Page 2 of 37 …": the first word after " of " that follows "Page ".
std::optional<std::uint32_t> page_count(std::string_view title) {
  auto page = title.find("Page ");
  if (page == std::string_view::npos) return std::nullopt;
  title.remove_prefix(page + 5);
  auto of = title.find(" of ");
  if (of == std::string_view::npos) return std::nullopt;
  title.remove_prefix(of + 4);
  const std::size_t start = skip_white_space(title, 0, true);
  const std::size_t end = skip_white_space(title, start, false);
  return text::parse_unsigned<std::uint32_t>(title.substr(start, end - start));
}

std::string title_text(const GumboNode* document) {
  const GumboNode* title = nullptr;
  walk_descendants(document, [&title](const GumboNode* node) {
    if (node->type != GUMBO_NODE_ELEMENT || node->v.element.tag != GUMBO_TAG_TITLE) return Walk::Enter;
    title = node;
    return Walk::Stop;
  });
  return title ? text_content(title) : std::string();
}

}  // namespace

std::expected<SoundPage, std::string> parse_myinstants_page(std::string_view html, std::uint32_t page,
                                                            const Url& site_root, std::chrono::milliseconds time_limit) {
  Arena arena(memory_limit(html.size()), Clock::now() + time_limit);
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &Arena::allocate;
  options.deallocator = &Arena::deallocate;
  options.userdata = &arena;
  options.max_errors = 0;  // gumbo's error list alone takes gigabytes on nested input otherwise
  const GumboOutput* output = parse_in(arena, options, html);
  if (!output) return std::unexpected("Invalid MyInstants page.");

  const GumboNode* document = output->document;
  const bool quirks = document->v.document.doc_type_quirks_mode == GUMBO_DOCTYPE_QUIRKS;
  SoundPage result;
  result.page = page;
  result.data = read_cards(document, site_root, quirks);
  result.total_pages = page_count(title_text(document));
  if (result.total_pages) result.has_next = page < *result.total_pages;
  return result;
}

}  // namespace gantrove::catalogs
