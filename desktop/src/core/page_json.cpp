#include "desktop/page_json.hpp"

#include <optional>

namespace gantrove::desktop {
namespace {

constexpr std::size_t kEscapeLength = 6;  // "\uXXXX"

// The code unit of the "\uXXXX" escape at `at`, if there is one.
std::optional<unsigned> escaped_unit(std::string_view text, std::size_t at) {
  // Six characters must remain from at, starting with a backslash and "u".
  if (at + kEscapeLength > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (std::size_t i = at + 2; i < at + kEscapeLength; ++i) {
    char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else return std::nullopt;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool high_surrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool low_surrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::string mend_lone_surrogates(std::string_view text) {
  // Fast path: almost every call has no surrogate escape at all.
  if (text.find("\\u") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t slash = text.find('\\', at);
    if (slash == std::string_view::npos) break;
    // Copies the plain text between the previous escape and this backslash.
    out.append(text, at, slash - at);
    auto unit = escaped_unit(text, slash);
    if (!unit) {
      // Any other escape, "\\" included, is two characters: its second never starts an escape.
      out.append(text.substr(slash, 2));
      at = slash + 2;
      continue;
    }
    auto next = escaped_unit(text, slash + kEscapeLength);
    if (high_surrogate(*unit) && next && low_surrogate(*next)) {
      out.append(text, slash, 2 * kEscapeLength);
      at = slash + 2 * kEscapeLength;
    } else {
      // A low surrogate with nothing before it, or a high surrogate without a following low one,
      // becomes the replacement escape, and any other unit is copied.
      out.append(high_surrogate(*unit) || low_surrogate(*unit) ? std::string_view("\\ufffd")
                                                                 : text.substr(slash, kEscapeLength));
      at = slash + kEscapeLength;
    }
  }
  // Appends the text after the last backslash.
  if (at < text.size()) out.append(text, at);
  return out;
}

Json parse_page_json(std::string_view text) {
  // With the third argument false, malformed text does not throw.
  return Json::parse(mend_lone_surrogates(text), nullptr, false);
}

}  // namespace gantrove::desktop
