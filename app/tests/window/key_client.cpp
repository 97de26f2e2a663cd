// Test-only X client for the real-window tests: a small window that records the key events it
// receives, and a keyboard that presses chords through XTest, as a person at the keyboard would.
//
// Standard output, one line each (times are wall-clock microseconds of this process):
//   ready                          the window is mapped and holds the focus
//   press <keysym> <state> <time>  a key event reached the window (also "release ...")
//   focused <window>               answer to "focus" / "focus-title"; "focused none" when not found
//   sent <time>                    answer to "key": <time> is when the first key went down
// Standard input, one command a line:
//   focus                 gives the focus to this client's window
//   focus-title <title>   gives the focus to the top-level window with that title
//   key <chord>           presses and releases a chord such as "ctrl+shift+F9" (keysym names;
//                         ctrl, shift, alt and super name the left modifiers)
// Ends when standard input closes.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "wall_clock.hpp"

namespace {

using gantrove::app::testing::wall_microseconds;

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string title_of(Display* display, Window window) {
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
    if (!title.empty()) return title;
  }
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name) {
    title = name;
    XFree(name);
  }
  return title;
}

// A viewable window with this title, searched from the root down.
std::optional<Window> find_titled(Display* display, Window under, const std::string& title) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, under, &root, &parent, &children, &count)) return std::nullopt;
  std::vector<Window> list(children, children + count);
  if (children) XFree(children);
  for (Window child : list) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, child, &attributes) || attributes.map_state != IsViewable) continue;
    if (title_of(display, child) == title) return child;
    if (auto found = find_titled(display, child, title)) return found;
  }
  return std::nullopt;
}

KeySym keysym_named(const std::string& name) {
  if (name == "ctrl") return XK_Control_L;
  if (name == "shift") return XK_Shift_L;
  if (name == "alt") return XK_Alt_L;
  if (name == "super") return XK_Super_L;
  return XStringToKeysym(name.c_str());
}

// Presses every part of the chord in order, then releases them in reverse; answers the time the
// first key went down, or nothing when a part is not on the keyboard.
std::optional<std::int64_t> press_chord(Display* display, const std::string& chord) {
  std::vector<KeyCode> codes;
  std::stringstream parts(chord);
  for (std::string part; std::getline(parts, part, '+');) {
    KeyCode code = XKeysymToKeycode(display, keysym_named(part));
    if (code == 0) return std::nullopt;
    codes.push_back(code);
  }
  std::int64_t start = wall_microseconds();
  for (KeyCode code : codes) XTestFakeKeyEvent(display, code, True, CurrentTime);
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(display, *it, False, CurrentTime);
  XSync(display, False);
  return start;
}

void focus(Display* display, Window window) {
  XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
  XSync(display, False);
  say("focused " + std::to_string(window));
}

void command(Display* display, Window own, const std::string& line) {
  if (line == "focus") return focus(display, own);
  if (line.starts_with("focus-title ")) {
    auto found = find_titled(display, DefaultRootWindow(display), line.substr(12));
    if (found) return focus(display, *found);
    return say("focused none");
  }
  if (line.starts_with("key ")) {
    auto start = press_chord(display, line.substr(4));
    return say(start ? "sent " + std::to_string(*start) : "sent none");
  }
}

void report_key(XKeyEvent& event) {
  const char* name = XKeysymToString(XLookupKeysym(&event, 0));
  say(std::string(event.type == KeyPress ? "press " : "release ") + (name ? name : "NoSymbol") + " " +
      std::to_string(event.state & 0xff) + " " + std::to_string(wall_microseconds()));
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "key_client: no X display\n");
    return 1;
  }
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
    std::fprintf(stderr, "key_client: no XTEST\n");
    return 1;
  }
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 100, 0, 0, 0);
  XStoreName(display, window, "key client");
  XSelectInput(display, window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
  XMapWindow(display, window);
  for (XEvent event;;) {
    XNextEvent(display, &event);
    if (event.type == MapNotify) break;
  }
  XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
  XSync(display, False);
  say("ready");

  std::string pending;
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {ConnectionNumber(display), POLLIN, 0}};
  for (;;) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == KeyPress || event.type == KeyRelease) report_key(event.xkey);
    }
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      char buffer[4096];
      ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n <= 0) break;
      pending.append(buffer, static_cast<size_t>(n));
      for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        command(display, window, pending.substr(0, end));
        pending.erase(0, end + 1);
      }
    }
  }
  XCloseDisplay(display);
  return 0;
}
