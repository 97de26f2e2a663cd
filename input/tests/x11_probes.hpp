// Small X11 look-ups shared by the tests that drive a real X server.
#pragma once

#include <X11/Xlib.h>

namespace gantrove::input::testing {

// The first keysym the server maps to `code` (NoSymbol when none).
inline KeySym keysym_of(Display* d, KeyCode code) {
  int per = 0;
  KeySym* syms = XGetKeyboardMapping(d, code, 1, &per);
  KeySym sym = per > 0 ? syms[0] : NoSymbol;
  XFree(syms);
  return sym;
}

// True while any key is held down on the server.
inline bool any_key_down(Display* d) {
  char keys[32];
  XQueryKeymap(d, keys);
  for (char byte : keys)
    if (byte) return true;
  return false;
}

}  // namespace gantrove::input::testing
