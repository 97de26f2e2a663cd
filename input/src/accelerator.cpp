// Accelerator texts such as "CommandOrControl+Shift+K".
#include "input/shortcuts.hpp"

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace gantrove::input {
namespace {

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view trim_ascii(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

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
  if (lowered.size() >= 2 && lowered.size() <= 3 && lowered[0] == 'f') {
    unsigned n = 0;
    for (char c : lowered.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (lowered[1] != '0' && n >= 1 && n <= 24) return keysym::function_key(n);
  }
  return std::nullopt;
}

// One UTF-8 encoded code point, or nothing.
std::optional<char32_t> single_code_point(std::string_view text) {
  if (text.empty()) return std::nullopt;
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3
                                  : (lead >> 3) == 0x1e ? 4 : 0;
  if (length == 0 || text.size() != length) return std::nullopt;
  char32_t cp = length == 1 ? lead : length == 2 ? lead & 0x1f : length == 3 ? lead & 0x0f : lead & 0x07;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (byte(i) & 0x3f);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[length] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return std::nullopt;
  return cp;
}

// The keysym of a character key; capital letters name the same key as small ones.
std::optional<Keysym> character_key(std::string_view text) {
  auto cp = single_code_point(text);
  if (!cp) return std::nullopt;
  char32_t c = *cp;
  if (c <= 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0)) return std::nullopt;
  if (c >= 'A' && c <= 'Z') return Keysym(c - 'A' + 'a');
  if (c >= 0xc0 && c <= 0xde && c != 0xd7) return Keysym(c + 0x20);  // Latin-1 capitals
  if (c <= 0xff) return Keysym(c);
  return Keysym(0x01000000u | c);
}

}  // namespace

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
    parts.push_back(trim_ascii(text.substr(start, plus == std::string_view::npos ? plus : plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  Hotkey hotkey;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i].empty()) return invalid("a part is empty.");
    auto bit = modifier_of(lower_ascii(parts[i]));
    if (!bit) return invalid("\"" + std::string(parts[i]) + "\" is not a modifier.");
    hotkey.modifiers |= *bit;
  }
  std::string_view key = parts.back();
  if (key.empty()) return invalid("a key is missing.");
  if (auto cp = character_key(key)) {
    hotkey.key = *cp;
    return hotkey;
  }
  std::string lowered = lower_ascii(key);
  if (modifier_of(lowered)) return invalid("a key is missing after the modifiers.");
  auto named = named_key(lowered);
  if (!named) return invalid("\"" + std::string(key) + "\" is not a known key.");
  hotkey.key = *named;
  return hotkey;
}

}  // namespace gantrove::input
