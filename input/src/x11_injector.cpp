// Key injection on X11 through the XTEST extension, on a display connection of its own.
#include "input/injector.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <map>
#include <vector>

namespace gantrove::input {
namespace {

InjectError simulate(std::string detail) {
  return InjectError{InjectError::Kind::Simulate, std::move(detail)};
}

class X11Injector final : public KeyInjector {
 public:
  explicit X11Injector(const char* display_name) {
    display_ = XOpenDisplay(display_name);
    if (!display_) {
      unavailable_ = "no X11 display is available to receive key events";
      return;
    }
    int event_base, error_base, major, minor;
    if (!XTestQueryExtension(display_, &event_base, &error_base, &major, &minor)) {
      unavailable_ = "the X11 display does not offer the XTEST extension";
      return;
    }
    XDisplayKeycodes(display_, &min_keycode_, &max_keycode_);
    load_mapping();
  }

  ~X11Injector() override {
    if (!display_) return;
    if (unavailable_.empty()) {
      // Whatever is still counted as held goes up again, then borrowed keycodes are restored.
      for (auto it = held_.rbegin(); it != held_.rend(); ++it)
        XTestFakeKeyEvent(display_, *it, False, CurrentTime);
      held_.clear();
      XSync(display_, False);
      for (auto& [keysym, keycode] : borrowed_) {
        std::vector<KeySym> none(static_cast<size_t>(per_keycode_), NoSymbol);
        XChangeKeyboardMapping(display_, keycode, per_keycode_, none.data(), 1);
      }
      XSync(display_, False);
    }
    XCloseDisplay(display_);
  }

  std::expected<void, InjectError> press(Keysym key) override {
    if (!unavailable_.empty()) return std::unexpected(simulate(unavailable_));
    auto keycode = keycode_for(key);
    if (!keycode) return std::unexpected(keycode.error());
    return send(*keycode, true);
  }

  std::expected<void, InjectError> release(Keysym key) override {
    if (!unavailable_.empty()) return std::unexpected(simulate(unavailable_));
    auto keycode = keycode_for(key);
    if (!keycode) return std::unexpected(keycode.error());
    return send(*keycode, false);
  }

  std::expected<void, InjectError> click(Keysym key) override {
    if (!unavailable_.empty()) return std::unexpected(simulate(unavailable_));
    auto keycode = keycode_for(key);
    if (!keycode) return std::unexpected(keycode.error());
    if (auto down = send(*keycode, true); !down) return down;
    return send(*keycode, false);
  }

 private:
  void load_mapping() {
    mapping_.clear();
    int count = max_keycode_ - min_keycode_ + 1;
    KeySym* syms = XGetKeyboardMapping(display_, static_cast<KeyCode>(min_keycode_), count,
                                       &per_keycode_);
    if (!syms) {
      per_keycode_ = 0;
      return;
    }
    mapping_.assign(syms, syms + static_cast<size_t>(count) * static_cast<size_t>(per_keycode_));
    XFree(syms);
    XModifierKeymap* modmap = XGetModifierMapping(display_);
    modifier_keycodes_.clear();
    if (modmap) {
      for (int i = 0; i < 8 * modmap->max_keypermod; ++i)
        if (modmap->modifiermap[i]) modifier_keycodes_.push_back(modmap->modifiermap[i]);
      XFreeModifiermap(modmap);
    }
  }

  KeySym sym_at(int keycode, int column) const {
    if (column >= per_keycode_) return NoSymbol;
    return mapping_[static_cast<size_t>(keycode - min_keycode_) * per_keycode_ + column];
  }

  // The key that produces `key` in the first group (plain level before shifted level); when the
  // layout has none, a spare keycode is mapped to it until the injector is destroyed.
  std::expected<KeyCode, InjectError> keycode_for(Keysym key) {
    if (auto it = borrowed_.find(key); it != borrowed_.end()) return it->second;
    for (int column = 0; column < 2; ++column)
      for (int kc = min_keycode_; kc <= max_keycode_; ++kc)
        if (sym_at(kc, column) == key) return static_cast<KeyCode>(kc);
    return borrow(key);
  }

  std::expected<KeyCode, InjectError> borrow(Keysym key) {
    if (per_keycode_ <= 0)
      return std::unexpected(
          InjectError{InjectError::Kind::Mapping, "could not read the keyboard mapping"});
    for (int kc = max_keycode_; kc >= min_keycode_; --kc) {
      bool empty = true;
      for (int column = 0; column < per_keycode_ && empty; ++column)
        empty = sym_at(kc, column) == NoSymbol;
      if (!empty) continue;
      if (std::find(modifier_keycodes_.begin(), modifier_keycodes_.end(), kc) !=
          modifier_keycodes_.end())
        continue;
      bool in_use = std::any_of(borrowed_.begin(), borrowed_.end(),
                                [&](const auto& entry) { return entry.second == kc; });
      if (in_use) continue;
      std::vector<KeySym> syms(static_cast<size_t>(per_keycode_), NoSymbol);
      syms[0] = key;
      if (per_keycode_ > 1) syms[1] = key;
      XChangeKeyboardMapping(display_, kc, per_keycode_, syms.data(), 1);
      XSync(display_, False);
      for (int column = 0; column < per_keycode_; ++column)
        mapping_[static_cast<size_t>(kc - min_keycode_) * per_keycode_ + column] = syms[column];
      borrowed_.emplace(key, static_cast<KeyCode>(kc));
      return static_cast<KeyCode>(kc);
    }
    return std::unexpected(InjectError{InjectError::Kind::NoEmptyKeycodes, {}});
  }

  std::expected<void, InjectError> send(KeyCode keycode, bool down) {
    if (!XTestFakeKeyEvent(display_, keycode, down ? True : False, CurrentTime))
      return std::unexpected(simulate("the X11 display did not accept the key event"));
    XFlush(display_);
    if (down) {
      held_.push_back(keycode);
    } else if (auto it = std::find(held_.rbegin(), held_.rend(), keycode); it != held_.rend()) {
      held_.erase(std::next(it).base());
    }
    return {};
  }

  Display* display_ = nullptr;
  std::string unavailable_;
  int min_keycode_ = 8, max_keycode_ = 255, per_keycode_ = 0;
  std::vector<KeySym> mapping_;
  std::vector<KeyCode> modifier_keycodes_;
  std::vector<KeyCode> held_;
  std::map<Keysym, KeyCode> borrowed_;
};

}  // namespace

std::unique_ptr<KeyInjector> make_x11_injector(const char* display_name) {
  return std::make_unique<X11Injector>(display_name);
}

}  // namespace gantrove::input
