// Accelerator texts such as "CommandOrControl+Shift+K".
#include "input/shortcuts.hpp"

#include "common/text.hpp"

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace gantrove::input {
namespace {

// Expects text already lowered to ASCII lower case. Each "command or control" spelling maps to
// Control, while "command" and "cmd" alone map to Super. The empty result lets parse_accelerator
// both refuse a bad modifier and recognise a modifier standing where the key should be.
std::optional<std::uint8_t> modifier_of(std::string_view lowered) {
  static constexpr std::array<std::pair<std::string_view, std::uint8_t>, 13> kModifiers{{
      {"commandorcontrol", kModControl}, {"commandorctrl", kModControl},
      {"cmdorctrl", kModControl},        {"cmdorcontrol", kModControl},
      {"control", kModControl},          {"ctrl", kModControl},
      {"shift", kModShift},              {"alt", kModAlt},
      {"option", kModAlt},               {"super", kModSuper},
      {"meta", kModSuper},               {"command", kModSuper},
      {"cmd", kModSuper},
  }};
  for (auto [name, bit] : kModifiers)
    if (name == lowered) return bit;
  return std::nullopt;
}

// Also expects lowered text. After the table, "plus" stands for '+', because a literal '+' would
// be split off as a separator, and "printscreen" maps to Print.
std::optional<Keysym> named_key(std::string_view lowered) {
  static constexpr std::array<std::pair<std::string_view, Keysym>, 22> kNamed{{
      {"space", keysym::kSpace},         {"enter", keysym::kReturn},
      {"return", keysym::kReturn},       {"tab", keysym::kTab},
      {"escape", keysym::kEscape},       {"esc", keysym::kEscape},
      {"backspace", keysym::kBackspace}, {"delete", keysym::kDelete},
      {"del", keysym::kDelete},          {"insert", keysym::kInsert},
      {"home", keysym::kHome},           {"end", keysym::kEnd},
      {"pageup", keysym::kPageUp},       {"pagedown", keysym::kPageDown},
      {"up", keysym::kUp},               {"arrowup", keysym::kUp},
      {"down", keysym::kDown},           {"arrowdown", keysym::kDown},
      {"left", keysym::kLeft},           {"arrowleft", keysym::kLeft},
      {"right", keysym::kRight},         {"arrowright", keysym::kRight},
  }};
  for (auto [name, key] : kNamed)
    if (name == lowered) return key;
  if (lowered == "plus") return Keysym{'+'};
  if (lowered == "printscreen") return keysym::kPrint;
  // "F1" to "F24": digits only, without a leading zero.
  if (lowered.size() >= 2 && lowered.size() <= 3 && lowered[0] == 'f' && lowered[1] >= '1' && lowered[1] <= '9') {
    // Example: "f12" passes the prefix test, parse_u8("12") gives 12 and function_key(12) yields
    // kF1 + 11; "f05" fails the prefix test and "f25" fails the bound.
    if (auto n = text::parse_u8(lowered.substr(1)); n && *n <= 24) return keysym::function_key(*n);
  }
  return std::nullopt;
}

// One UTF-8 encoded code point, or nothing.
std::optional<char32_t> single_code_point(std::string_view text) {
  if (text.empty()) return std::nullopt;
  auto decoded = text::decode_utf8_at(text, 0);
  // The whole text must decode as exactly one valid code point: "ab" decodes 'a' with size 1
  // against a length of 2 and is refused, so multi-letter names fall through to named_key.
  if (!decoded.valid || decoded.size != text.size()) return std::nullopt;
  return decoded.code_point;
}

// The keysym of a character key; capital letters name the same key as small ones.
std::optional<Keysym> character_key(std::string_view text) {
  auto cp = single_code_point(text);
  if (!cp) return std::nullopt;
  char32_t c = *cp;
  // Space, C0 controls, DEL and C1 controls are refused here, so a space key has to be written as
  // "Space".
  if (c <= 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0)) return std::nullopt;
  if (c >= 'A' && c <= 'Z') return Keysym(c - 'A' + 'a');
  // Latin-1 capitals À to Þ, except the multiplication sign at 0xd7, sit 0x20 below their small
  // letters; for example É (0xc9) becomes é (0xe9).
  if (c >= 0xc0 && c <= 0xde && c != 0xd7) return Keysym(c + 0x20);  // Latin-1 capitals
  if (c <= 0xff) return Keysym(c);
  // Beyond Latin-1 the keysym is the code point with bit 24 set, the X11 form for Unicode keysyms:
  // U+20AC becomes 0x010020ac.
  return Keysym(0x01000000u | c);
}

}  // namespace

// Splits on '+' and trims each part. Every part but the last must be a modifier, and the last must
// be a key.
std::expected<Hotkey, std::string> parse_accelerator(std::string_view text) {
  auto invalid = [&](std::string_view why) {
    return std::unexpected("The shortcut \"" + std::string(text) + "\" is not valid: " +
                           std::string(why));
  };
  if (text.size() > 256) return invalid("it is too long.");
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t plus = text.find('+', start);
    // When no '+' remains, substr takes the rest of the text. "Ctrl++" therefore yields the parts
    // "Ctrl", "" and "", and is refused because a part is empty; a trailing '+' leaves an empty
    // key.
    parts.push_back(text::trim_white_space(text.substr(start, plus == std::string_view::npos ? plus : plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  Hotkey hotkey;
  // Modifier bits are OR-ed, so a repeated modifier such as "Ctrl+Ctrl+K" is accepted as Ctrl+K.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i].empty()) return invalid("a part is empty.");
    auto bit = modifier_of(text::ascii_lower(parts[i]));
    if (!bit) return invalid("\"" + std::string(parts[i]) + "\" is not a modifier.");
    hotkey.modifiers |= *bit;
  }
  std::string_view key = parts.back();
  if (key.empty()) return invalid("a key is missing.");
  // Character keys are tried on the unlowered text because character_key folds case itself; "K"
  // gives 'k'.
  if (auto cp = character_key(key)) {
    hotkey.key = *cp;
    return hotkey;
  }
  std::string lowered = text::ascii_lower(key);
  // "Ctrl+Shift" ends in a modifier. It gets this message rather than "not a known key".
  if (modifier_of(lowered)) return invalid("a key is missing after the modifiers.");
  auto named = named_key(lowered);
  if (!named) return invalid("\"" + std::string(key) + "\" is not a known key.");
  hotkey.key = *named;
  return hotkey;
}

}  // namespace gantrove::input
