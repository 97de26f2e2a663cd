// "simulate_keystroke": parses a key chord under a small, strict grammar and sends it to the
// application that has the keyboard focus.
#include "app/keystroke.hpp"

#include "app/commands.hpp"
#include "common/text.hpp"

#include <array>
#include <optional>
#include <utility>

namespace gantrove::app {
namespace {

std::optional<ChordModifier> modifier_named(std::string_view lowered) {
  static constexpr std::array<std::pair<std::string_view, ChordModifier>, 8> kModifiers{{
      {"ctrl", ChordModifier::Control},
      {"control", ChordModifier::Control},
      {"shift", ChordModifier::Shift},
      {"alt", ChordModifier::Alt},
      {"option", ChordModifier::Alt},
      {"meta", ChordModifier::Meta},
      {"super", ChordModifier::Meta},
      {"command", ChordModifier::Meta},
  }};
  for (auto [name, modifier] : kModifiers)
    if (name == lowered) return modifier;
  return std::nullopt;
}

std::optional<NamedKey> key_named(std::string_view upper) {
  static constexpr std::array<std::pair<std::string_view, NamedKey>, 20> kNamed{{
      {"UP", NamedKey::Up},         {"UPARROW", NamedKey::Up},
      {"DOWN", NamedKey::Down},     {"DOWNARROW", NamedKey::Down},
      {"LEFT", NamedKey::Left},     {"LEFTARROW", NamedKey::Left},
      {"RIGHT", NamedKey::Right},   {"RIGHTARROW", NamedKey::Right},
      {"ESC", NamedKey::Escape},    {"ESCAPE", NamedKey::Escape},
      {"TAB", NamedKey::Tab},       {"END", NamedKey::End},
      {"HOME", NamedKey::Home},     {"ENTER", NamedKey::Return},
      {"RETURN", NamedKey::Return}, {"SPACE", NamedKey::Space},
      {"DELETE", NamedKey::Delete}, {"BACKSPACE", NamedKey::Backspace},
      {"PAGEUP", NamedKey::PageUp}, {"PAGEDOWN", NamedKey::PageDown},
  }};
  for (auto [name, key] : kNamed)
    if (name == upper) return key;
  return std::nullopt;
}

std::optional<ChordKey> key_of(std::string_view part) {
  std::string upper = text::ascii_upper(part);
  if (upper.size() == 1) {
    char c = upper[0];
    if (c >= 'A' && c <= 'Z') return ChordKey{ChordKey::Kind::Character, {}, 0, text::ascii_lower(c)};
    if (c >= '0' && c <= '9') return ChordKey{ChordKey::Kind::Character, {}, 0, c};
  }
  if (auto named = key_named(upper)) return ChordKey{ChordKey::Kind::Named, *named, 0, 0};
  if (upper.starts_with('F')) {
    auto n = text::parse_u8(std::string_view(upper).substr(1));
    if (n && *n >= 1 && *n <= 20) return ChordKey{ChordKey::Kind::Function, {}, static_cast<int>(*n), 0};
  }
  return std::nullopt;
}

}  // namespace

std::expected<Chord, std::string> parse_chord(std::string_view text) {
  auto fail = [](std::string_view sentence) { return std::unexpected(std::string(sentence)); };
  if (text.size() > 64) return fail(kChordTooLong);

  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    size_t plus = text.find('+', start);
    parts.push_back(text::trim_white_space(text.substr(start, plus == std::string_view::npos ? plus : plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (parts.size() > 5) return fail(kChordParts);
  for (auto part : parts)
    if (part.empty()) return fail(kChordParts);

  Chord chord;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    auto modifier = modifier_named(text::ascii_lower(parts[i]));
    if (!modifier) return fail(kChordUnknownModifier);
    for (auto earlier : chord.modifiers)
      if (earlier == *modifier) return fail(kChordRepeatedModifier);
    chord.modifiers.push_back(*modifier);
  }
  auto key = key_of(parts.back());
  if (!key) return fail(kChordBadKey);
  chord.key = *key;
  return chord;
}

input::Keysym keysym_of(ChordModifier modifier) {
  switch (modifier) {
    case ChordModifier::Control: return input::keysym::kControlL;
    case ChordModifier::Shift: return input::keysym::kShiftL;
    case ChordModifier::Alt: return input::keysym::kAltL;
    case ChordModifier::Meta: return input::keysym::kSuperL;
  }
  return input::keysym::kControlL;
}

input::Keysym keysym_of(const ChordKey& key) {
  using namespace input::keysym;
  switch (key.kind) {
    case ChordKey::Kind::Character: return static_cast<input::Keysym>(key.character);
    case ChordKey::Kind::Function: return function_key(static_cast<unsigned>(key.function));
    case ChordKey::Kind::Named: break;
  }
  switch (key.named) {
    case NamedKey::Up: return kUp;
    case NamedKey::Down: return kDown;
    case NamedKey::Left: return kLeft;
    case NamedKey::Right: return kRight;
    case NamedKey::Escape: return kEscape;
    case NamedKey::Tab: return kTab;
    case NamedKey::End: return kEnd;
    case NamedKey::Home: return kHome;
    case NamedKey::Return: return kReturn;
    case NamedKey::Space: return kSpace;
    case NamedKey::Delete: return kDelete;
    case NamedKey::Backspace: return kBackspace;
    case NamedKey::PageUp: return kPageUp;
    case NamedKey::PageDown: return kPageDown;
  }
  return kSpace;
}

std::expected<void, std::string> send_chord(const Chord& chord,
                                            std::unique_ptr<input::KeyInjector> injector) {
  auto release_all = [&](size_t pressed) {
    for (size_t i = pressed; i-- > 0;) (void)injector->release(keysym_of(chord.modifiers[i]));
  };
  for (size_t i = 0; i < chord.modifiers.size(); ++i) {
    auto pressed = injector->press(keysym_of(chord.modifiers[i]));
    if (!pressed) {
      release_all(i);
      injector.reset();
      return std::unexpected("Could not press the modifier: " + pressed.error().debug());
    }
  }
  auto clicked = injector->click(keysym_of(chord.key));
  release_all(chord.modifiers.size());
  injector.reset();
  if (!clicked) return std::unexpected("Could not send the key: " + clicked.error().debug());
  return {};
}

void simulate_keystroke(Invocation& inv) {
  auto text = take_arg<std::string>(inv, "chord");
  if (!text) return;
  auto chord = parse_chord(*text);
  if (!chord) {
    inv.responder->reject(chord.error());
    return;
  }
  auto sent = send_chord(*chord, input::make_key_injector());
  if (!sent) {
    inv.responder->reject(sent.error());
    return;
  }
  inv.responder->resolve(nullptr);
}

}  // namespace gantrove::app
