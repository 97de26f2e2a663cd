// Key injection and shortcut grabs against a real X server (run under Xvfb).
#include "input/global_shortcut.hpp"
#include "input/injector.hpp"
#include "recording_app.hpp"

#include <gtest/gtest.h>

// After GoogleTest: Xlib defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "x11_probes.hpp"

#include <vector>

using namespace gantrove::input;
using namespace gantrove::input::testing;
using gantrove::desktop::Json;

namespace {

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

DisplayPtr open_display() {
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) ADD_FAILURE() << "no X display; run under xvfb-run";
  return display;
}

unsigned modifier_state(Display* d) {
  Window root, child;
  int rx, ry, wx, wy;
  unsigned mask = 0;
  XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
  return mask;
}

// Xvfb resets itself whenever its last client leaves and refuses connections meanwhile; one
// connection held for the whole run keeps it steady between tests.
struct KeepServer : ::testing::Environment {
  void SetUp() override { held = XOpenDisplay(nullptr); }
  void TearDown() override {
    if (held) XCloseDisplay(held);
  }
  Display* held = nullptr;
};
const auto* const kKeepServer = ::testing::AddGlobalTestEnvironment(new KeepServer);

// Presses the modifiers, clicks the key and releases the modifiers, as a keystroke does.
void inject(std::vector<Keysym> modifiers, Keysym key) {
  auto injector = make_key_injector();
  for (Keysym m : modifiers) ASSERT_TRUE(injector->press(m));
  ASSERT_TRUE(injector->click(key));
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) ASSERT_TRUE(injector->release(*it));
}

struct Shortcuts : ::testing::Test {
  RecordingApp app;
  std::unique_ptr<gantrove::desktop::Plugin> plugin = make_global_shortcut_plugin();

  std::uint64_t register_ok(const char* accelerator) {
    auto answer = call_plugin(*plugin, app, "register", {{"shortcut", accelerator}});
    EXPECT_TRUE(answer.resolved) << accelerator << ": " << answer.value;
    return answer.resolved ? answer.value.get<std::uint64_t>() : 0;
  }
  bool is_registered(const char* accelerator) {
    auto answer = call_plugin(*plugin, app, "is_registered", {{"shortcut", accelerator}});
    EXPECT_TRUE(answer.resolved) << answer.value;
    return answer.value == true;
  }
};

Json event(const char* shortcut, std::uint64_t id, const char* state) {
  return Json{{"shortcut", shortcut}, {"id", id}, {"state", state}};
}

}  // namespace

TEST(Injector, KeyMissingFromTheLayoutGoesThroughABorrowedKeycodeThatIsRestored) {
  // Fresh connections, so that no cached keyboard mapping hides the change.
  ASSERT_EQ(XKeysymToKeycode(open_display().get(), XK_F13), 0)
      << "the test layout is expected to lack F13";
  KeyCode borrowed = 0;
  {
    auto injector = make_key_injector();
    ASSERT_TRUE(injector->press(keysym::function_key(13)));
    auto display = open_display();
    borrowed = XKeysymToKeycode(display.get(), XK_F13);
    ASSERT_NE(borrowed, 0) << "F13 is mapped while the injector holds it";
    char keys[32];
    XQueryKeymap(display.get(), keys);
    EXPECT_TRUE(keys[borrowed / 8] & (1 << (borrowed % 8))) << "the borrowed key is down";
    // Dropped without a release: the injector lets go of the key itself.
  }
  auto display = open_display();
  EXPECT_EQ(keysym_of(display.get(), borrowed), static_cast<KeySym>(NoSymbol));
  EXPECT_EQ(XKeysymToKeycode(display.get(), XK_F13), 0);
  EXPECT_FALSE(any_key_down(display.get()));
}

TEST_F(Shortcuts, FiresPressedAndReleasedAndStopsAfterUnregisterAll) {
  auto id = register_ok("CommandOrControl+Shift+K");
  EXPECT_TRUE(is_registered("Ctrl+Shift+k"));
  EXPECT_FALSE(is_registered("CommandOrControl+K"));

  inject({keysym::kControlL, keysym::kShiftL}, 'k');
  auto events = app.wait_for(2);
  ASSERT_EQ(events.size(), 2u);
  for (auto& e : events) {
    EXPECT_EQ(e.window, "main");
    EXPECT_EQ(e.event, kShortcutEvent);
  }
  EXPECT_EQ(events[0].payload, event("CommandOrControl+Shift+K", id, "Pressed"));
  EXPECT_EQ(events[1].payload, event("CommandOrControl+Shift+K", id, "Released"));

  // Other modifiers do not match.
  inject({keysym::kControlL}, 'k');

  auto cleared = call_plugin(*plugin, app, "unregister_all");
  EXPECT_TRUE(cleared.resolved);
  EXPECT_FALSE(is_registered("CommandOrControl+Shift+K"));
  inject({keysym::kControlL, keysym::kShiftL}, 'k');

  // Events arrive in order, so once the marker's press is in, nothing else came before it.
  auto marker = register_ok("Super+F5");
  inject({keysym::kSuperL}, keysym::function_key(5));
  events = app.wait_for(4);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[2].payload, event("Super+F5", marker, "Pressed"));
  EXPECT_EQ(events[3].payload, event("Super+F5", marker, "Released"));

  auto display = open_display();
  EXPECT_FALSE(any_key_down(display.get()));
}

TEST_F(Shortcuts, WorkWithNumLockAndCapsLockOn) {
  auto display = open_display();
  ASSERT_TRUE(display);
  unsigned before = modifier_state(display.get());
  inject({}, keysym::kNumLock);
  inject({}, keysym::kCapsLock);
  unsigned locks = modifier_state(display.get()) & ~before;
  EXPECT_TRUE(locks & LockMask);
  EXPECT_TRUE(locks & ~LockMask) << "Num Lock sets a modifier";

  auto id = register_ok("Alt+F9");
  inject({keysym::kAltL}, keysym::function_key(9));
  auto events = app.wait_for(2);

  inject({}, keysym::kNumLock);
  inject({}, keysym::kCapsLock);
  EXPECT_EQ(modifier_state(display.get()), before);

  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].payload, event("Alt+F9", id, "Pressed"));
  EXPECT_EQ(events[1].payload, event("Alt+F9", id, "Released"));
}

TEST_F(Shortcuts, TakenCombinationsAreNotRegistered) {
  // Another application holds Ctrl+Alt+J.
  auto display = open_display();
  ASSERT_TRUE(display);
  Display* d = display.get();
  KeyCode j = XKeysymToKeycode(d, XK_j);
  XGrabKey(d, j, ControlMask | Mod1Mask, DefaultRootWindow(d), True, GrabModeAsync, GrabModeAsync);
  XSync(d, False);

  auto refused = call_plugin(*plugin, app, "register", {{"shortcut", "CommandOrControl+Alt+J"}});
  EXPECT_FALSE(refused.resolved);
  EXPECT_EQ(refused.value,
            "Could not register the shortcut \"CommandOrControl+Alt+J\": The shortcut is already "
            "used by another application.");
  EXPECT_FALSE(is_registered("CommandOrControl+Alt+J"));

  register_ok("CommandOrControl+Alt+L");
  auto twice = call_plugin(*plugin, app, "register", {{"shortcut", "Ctrl+Alt+l"}});
  EXPECT_FALSE(twice.resolved);
  EXPECT_EQ(twice.value,
            "Could not register the shortcut \"Ctrl+Alt+l\": it is already registered.");

  // Once the other application lets go, the combination can be had.
  XUngrabKey(d, j, ControlMask | Mod1Mask, DefaultRootWindow(d));
  XSync(d, False);
  register_ok("CommandOrControl+Alt+J");
  EXPECT_TRUE(is_registered("CommandOrControl+Alt+J"));
}

// A chord keeps the character the keyboard produced: Shift with the 1 key is "Shift+!".
TEST_F(Shortcuts, ShiftedCharacterNamesItsKey) {
  auto id = register_ok("Shift+!");
  inject({keysym::kShiftL}, '1');
  auto events = app.wait_for(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].payload, event("Shift+!", id, "Pressed"));
  EXPECT_EQ(events[1].payload, event("Shift+!", id, "Released"));
}
