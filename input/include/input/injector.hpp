// Sending key events to whatever application has the keyboard focus.
#pragma once

#include "input/keysyms.hpp"

#include <expected>
#include <memory>
#include <string>

namespace gantrove::input {

struct InjectError {
  enum class Kind { Mapping, Unmapping, NoEmptyKeycodes, Simulate, InvalidInput };
  Kind kind;
  std::string detail;  // unused for NoEmptyKeycodes

  // The kind's name followed, for kinds with a detail, by the detail as a double-quoted,
  // escaped string in parentheses: Simulate("...").
  std::string debug() const;
};

// One injector serves one burst of key events. It counts the keys it has pressed and not yet
// released; destroying it releases those again (ignoring failures) and undoes any temporary
// keyboard-mapping change it made.
class KeyInjector {
 public:
  virtual ~KeyInjector() = default;
  virtual std::expected<void, InjectError> press(Keysym key) = 0;
  virtual std::expected<void, InjectError> release(Keysym key) = 0;
  // Key down followed by key up.
  virtual std::expected<void, InjectError> click(Keysym key) = 0;
};

// The platform's injector on the default display. Never null: without a usable display (no
// X11 display, a Wayland-only session, no XTEST) every operation fails with a Simulate error.
std::unique_ptr<KeyInjector> make_key_injector();

// The X11 injector on a named display (nullptr: the DISPLAY of the environment).
std::unique_ptr<KeyInjector> make_x11_injector(const char* display_name);

}  // namespace gantrove::input
