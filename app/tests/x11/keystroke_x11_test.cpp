// "simulate_keystroke" against a real X server (run under Xvfb): a focused window records what
// arrives.
#include "app/keystroke.hpp"
#include "../support.hpp"

#include <gtest/gtest.h>

// After GoogleTest: Xlib defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "x11_probes.hpp"
#include <poll.h>

#include <vector>

using namespace gantrove;
using input::testing::any_key_down;
using input::testing::keysym_of;

namespace {

struct KeyEvent {
  bool press;
  unsigned keycode;
  unsigned state;
};

// A top-level window that holds the keyboard focus and records its key events.
class FocusedWindow {
 public:
  FocusedWindow() {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 200, 100, 0, 0, 0);
    XSelectInput(display_, window_, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    XMapWindow(display_, window_);
    XEvent event;
    do XNextEvent(display_, &event);
    while (event.type != MapNotify);
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
  }
  ~FocusedWindow() {
    if (display_) XCloseDisplay(display_);
  }
  Display* display() const { return display_; }

  // The next `count` key events (fewer only if they do not come at all).
  std::vector<KeyEvent> take(size_t count) {
    std::vector<KeyEvent> keys;
    while (keys.size() < count) {
      if (!XPending(display_)) {
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        if (poll(&fd, 1, 60000) <= 0) break;  // only a hang waits this long
        continue;
      }
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == KeyPress || event.type == KeyRelease)
        keys.push_back({event.type == KeyPress, event.xkey.keycode, event.xkey.state});
    }
    return keys;
  }

  unsigned keycode(KeySym sym) const { return XKeysymToKeycode(display_, sym); }

 private:
  Display* display_ = nullptr;
  Window window_ = 0;
};

app::testing::Answer keystroke(desktop::App& app, const char* chord) {
  return app::testing::call(app, "simulate_keystroke", {{"chord", chord}});
}

}  // namespace

TEST(KeystrokeOnX11, ChordsArriveInOrderAndLeaveNoKeyDown) {
  FocusedWindow window;
  ASSERT_TRUE(window.display()) << "no X display; run under xvfb-run";
  app::testing::FakeApp app;
  auto code = [&](KeySym sym) { return window.keycode(sym); };
  const unsigned ctrl = code(XK_Control_L), shift = code(XK_Shift_L), alt = code(XK_Alt_L),
                 super = code(XK_Super_L);

  struct Case {
    const char* chord;
    std::vector<std::pair<bool, unsigned>> expected;  // press?, keycode
    unsigned key_state;                                // modifiers seen by the key's press
  };
  const Case cases[] = {
      {" ctrl + shift + k ",
       {{true, ctrl}, {true, shift}, {true, code(XK_k)}, {false, code(XK_k)}, {false, shift},
        {false, ctrl}},
       ControlMask | ShiftMask},
      {"Shift+1", {{true, shift}, {true, code(XK_1)}, {false, code(XK_1)}, {false, shift}}, ShiftMask},
      {"K", {{true, code(XK_k)}, {false, code(XK_k)}}, 0},
      {"Alt+PageDown",
       {{true, alt}, {true, code(XK_Next)}, {false, code(XK_Next)}, {false, alt}},
       Mod1Mask},
      {"Meta+Ctrl+f12",
       {{true, super}, {true, ctrl}, {true, code(XK_F12)}, {false, code(XK_F12)}, {false, ctrl},
        {false, super}},
       Mod4Mask | ControlMask},
  };
  for (const Case& c : cases) {
    auto answer = keystroke(app, c.chord);
    ASSERT_TRUE(answer.resolved) << c.chord << ": " << answer.value;
    EXPECT_TRUE(answer.value.is_null());
    auto keys = window.take(c.expected.size());
    ASSERT_EQ(keys.size(), c.expected.size()) << c.chord;
    for (size_t i = 0; i < keys.size(); ++i) {
      EXPECT_EQ(keys[i].press, c.expected[i].first) << c.chord << " #" << i;
      EXPECT_EQ(keys[i].keycode, c.expected[i].second) << c.chord << " #" << i;
    }
    size_t key_press = c.expected.size() / 2 - 1;
    EXPECT_EQ(keys[key_press].state & 0xff, c.key_state) << c.chord;
  }

  // F13 is not on this layout: it goes through a spare keycode that is empty again afterwards.
  ASSERT_EQ(code(XK_F13), 0u);
  auto answer = keystroke(app, "Ctrl+F13");
  ASSERT_TRUE(answer.resolved) << answer.value;
  auto keys = window.take(4);
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_TRUE(keys[0].press && keys[0].keycode == ctrl);
  EXPECT_TRUE(keys[1].press && keys[2].keycode == keys[1].keycode && !keys[2].press);
  EXPECT_EQ(keys[1].state & 0xff, unsigned(ControlMask));
  EXPECT_TRUE(!keys[3].press && keys[3].keycode == ctrl);
  EXPECT_EQ(keysym_of(window.display(), static_cast<KeyCode>(keys[1].keycode)), static_cast<KeySym>(NoSymbol));

  EXPECT_FALSE(any_key_down(window.display()));
}
