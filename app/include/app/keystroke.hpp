// Key chords for "simulate_keystroke": the chord grammar and the sending of a parsed chord.
#pragma once

#include "input/injector.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace gantrove::app {

enum class ChordModifier { Control, Shift, Alt, Meta };

enum class NamedKey {
  Up, Down, Left, Right, Escape, Tab, End, Home, Return, Space, Delete, Backspace, PageUp, PageDown,
};

struct ChordKey {
  enum class Kind { Named, Function, Character };
  Kind kind = Kind::Character;
  NamedKey named = NamedKey::Up;  // Kind::Named
  int function = 0;               // Kind::Function: 1 to 20
  char character = 0;             // Kind::Character: 'a'..'z' or '0'..'9'
  bool operator==(const ChordKey&) const = default;
};

struct Chord {
  std::vector<ChordModifier> modifiers;  // zero to four, distinct, in the order written
  ChordKey key;
  bool operator==(const Chord&) const = default;
};

// The sentences of a malformed chord.
inline constexpr std::string_view kChordTooLong = "The key combination is too long.";
inline constexpr std::string_view kChordParts =
    "Enter one key with up to four modifiers, such as Ctrl+Shift+K.";
inline constexpr std::string_view kChordUnknownModifier =
    "Only Ctrl, Shift, Alt, and Meta can be used as modifiers.";
inline constexpr std::string_view kChordRepeatedModifier = "A modifier cannot appear more than once.";
inline constexpr std::string_view kChordBadKey =
    "Use a letter, number, function key (F1\u2013F20), or named key such as Enter, Space, or an "
    "arrow.";

// Parses a chord such as "Ctrl+Shift+K"; the error is one of the five sentences above.
std::expected<Chord, std::string> parse_chord(std::string_view text);

input::Keysym keysym_of(ChordModifier modifier);
input::Keysym keysym_of(const ChordKey& key);

// Presses the modifiers in order, clicks the key and releases the modifiers in reverse order,
// releasing whatever was pressed even when a step fails. The injector is discarded before the
// answer: nothing, or "Could not press the modifier: ..." / "Could not send the key: ...".
std::expected<void, std::string> send_chord(const Chord& chord,
                                            std::unique_ptr<input::KeyInjector> injector);

}  // namespace gantrove::app
