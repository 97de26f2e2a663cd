// System-wide keyboard shortcuts: accelerator texts and the platform's key grabber.
#pragma once

#include "input/keysyms.hpp"

#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace gantrove::input {

// Modifier bits of a hotkey.
enum HotkeyModifier : std::uint8_t {
  kModShift = 1,
  kModControl = 2,
  kModAlt = 4,
  kModSuper = 8,
};

struct Hotkey {
  std::uint8_t modifiers = 0;  // HotkeyModifier bits
  Keysym key = 0;              // letters in lower case
  auto operator<=>(const Hotkey&) const = default;
};

// Parses an accelerator such as "CommandOrControl+Shift+K", "Super+F5" or "Alt+Space":
// modifiers (any letter case) "CommandOrControl"/"CmdOrCtrl"/"Control"/"Ctrl", "Shift",
// "Alt"/"Option", "Super"/"Meta"/"Command"/"Cmd", then one key: a single character, "F1" to
// "F24" or a named key. The error is a sentence for the user.
std::expected<Hotkey, std::string> parse_accelerator(std::string_view text);

using GrabId = std::uint64_t;
enum class KeyState { Pressed, Released };

struct GrabError {
  enum class Kind {
    Unavailable,      // no display / connection lost
    UnknownKey,       // the key is not on the keyboard layout
    InUse,            // another application holds the combination
    AlreadyGrabbed,   // this grabber already holds the combination
    Failed,           // any other refusal of the display server
  };
  Kind kind;
  std::string message;  // a sentence for the user
};

// Grabs key combinations system-wide, whatever the state of Num Lock, Caps Lock and Scroll Lock.
// Calls may come from any thread. The listener runs on the grabber's own thread.
class ShortcutGrabber {
 public:
  using Listener = std::function<void(GrabId, KeyState)>;
  virtual ~ShortcutGrabber() = default;
  virtual std::expected<void, GrabError> grab(GrabId id, Hotkey hotkey) = 0;
  virtual void ungrab(GrabId id) = 0;
  virtual void ungrab_all() = 0;
};

// The X11 grabber on its own connection (display_name nullptr: DISPLAY) and its own thread.
// Fails when no X11 display can be reached.
std::expected<std::unique_ptr<ShortcutGrabber>, std::string> make_x11_grabber(
    ShortcutGrabber::Listener listener, const char* display_name = nullptr);

}  // namespace gantrove::input
