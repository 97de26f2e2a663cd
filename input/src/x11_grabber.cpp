// System-wide shortcuts on X11: passive key grabs on the root window, made on a connection and a
// thread of their own. Every combination is grabbed once per state of the lock modifiers (Caps
// Lock, Num Lock, Scroll Lock) so that it works whichever of them is on.
#include "input/shortcuts.hpp"

#include <xcb/xcb.h>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace gantrove::input {
namespace {

// The X protocol error code BadAccess, which a key grab gets when another client already holds the
// combination.
constexpr std::uint8_t kBadAccess = 10;
// Only the low byte of an event's state holds keyboard modifiers; pointer-button bits above it are
// masked off.
constexpr std::uint16_t kModifierBits = 0xff;  // Shift, Lock, Control, Mod1..Mod5

// xcb hands out events allocated with malloc, so they are released with free.
struct EventDeleter {
  void operator()(xcb_generic_event_t* event) const { std::free(event); }
};
using EventPtr = std::unique_ptr<xcb_generic_event_t, EventDeleter>;

class X11Grabber final : public ShortcutGrabber {
 public:
  // Picks the root window of the requested screen. The loop stops at the last screen, so a screen
  // number past the end uses the last one.
  X11Grabber(xcb_connection_t* connection, int screen_number, Listener listener)
      : connection_(connection), listener_(std::move(listener)) {
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screen_number && screens.rem > 1; ++i) xcb_screen_next(&screens);
    root_ = screens.data->root;
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Without an eventfd the thread is never started, started() is false, and make_x11_grabber
    // refuses the grabber.
    if (wake_fd_ < 0) return;  // without a way to wake the thread every call would hang
    // The mappings are read before the thread exists, since the thread owns them from then on.
    load_mappings();
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
    }
  }

  // False when the grabber could not start; it must then be discarded.
  bool started() const { return thread_.joinable(); }

  // Sets the stop flag, wakes the thread and joins it; run releases every grab before it returns.
  // The connection is closed only after the join, so the thread never uses a closed connection.
  ~X11Grabber() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake();
    if (thread_.joinable()) thread_.join();
    xcb_disconnect(connection_);
    if (wake_fd_ >= 0) close(wake_fd_);
  }

  std::expected<void, GrabError> grab(GrabId id, Hotkey hotkey) override {
    return on_thread([&] { return do_grab(id, hotkey); });
  }

  void ungrab(GrabId id) override {
    on_thread([&] {
      if (auto it = grabs_.find(id); it != grabs_.end()) {
        release_grab(it->second);
        grabs_.erase(it);
      }
      xcb_flush(connection_);
    });
  }

  void ungrab_all() override {
    on_thread([&] {
      for (auto& [id, grab] : grabs_) release_grab(grab);
      grabs_.clear();
      xcb_flush(connection_);
    });
  }

 private:
  struct Grab {
    xcb_keycode_t keycode;
    std::uint16_t mask;
    std::vector<std::uint16_t> variants;  // mask with each combination of the lock modifiers
    bool pressed = false;
  };

  // Runs `fn` on the grabber's thread and waits for its result.
  template <class Fn>
  auto on_thread(Fn fn) -> decltype(fn()) {
    using Result = decltype(fn());
    // A call made on the grabber's own thread, for example from inside the listener, runs inline
    // instead of waiting on itself.
    if (std::this_thread::get_id() == thread_.get_id()) return fn();
    std::packaged_task<Result()> task(std::move(fn));
    auto result = task.get_future();
    {
      std::lock_guard lock(mutex_);
      // Once stopping, the task runs on the calling thread instead of being queued.
      if (stopping_) task();
      else commands_.emplace_back([&task] { task(); });
    }
    wake();
    return result.get();
  }

  void wake() {
    std::uint64_t one = 1;
    // Adds one to the eventfd counter. Several wakes before the thread reads collapse into a
    // single wake-up.
    if (wake_fd_ >= 0) [[maybe_unused]] auto n = write(wake_fd_, &one, sizeof one);
  }

  void run() {
    pthread_setname_np(pthread_self(), "gantrove-hotkey");
    int xcb_fd = xcb_get_file_descriptor(connection_);
    for (;;) {
      pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {xcb_fd, POLLIN, 0}};
      // A poll failure other than EINTR marks the connection broken. From then on only the wake
      // descriptor is polled, so commands are still answered.
      if (poll(fds, broken_ ? 1 : 2, -1) < 0 && errno != EINTR) broken_ = true;
      if (fds[0].revents & POLLIN) {
        std::uint64_t count;
        // Reading resets the counter to zero.
        [[maybe_unused]] auto n = read(wake_fd_, &count, sizeof count);
      }
      std::deque<std::function<void()>> commands;
      bool stopping;
      {
        std::lock_guard lock(mutex_);
        // The queue is swapped out and run without the lock held, so callers can queue more
        // commands meanwhile.
        commands.swap(commands_);
        stopping = stopping_;
      }
      for (auto& command : commands) command();
      // Stopping is checked after the batch has run, so commands queued before the stop get their
      // answers from the loop.
      if (stopping) break;
      drain_events();
    }
    for (auto& [id, grab] : grabs_) release_grab(grab);
    grabs_.clear();
    if (!broken_) xcb_flush(connection_);
    // Commands that raced with the stop still get their answer.
    std::lock_guard lock(mutex_);
    for (auto& command : commands_) command();
    commands_.clear();
  }

  EventPtr next_event() {
    // The event read ahead while checking for auto-repeat is handled before any new one.
    if (pending_) return std::move(pending_);
    return EventPtr(xcb_poll_for_event(connection_));
  }

  void drain_events() {
    if (broken_) return;
    while (auto event = next_event()) handle(event.get());
    // A connection error makes later grabs fail as Unavailable and stops event reading.
    if (xcb_connection_has_error(connection_)) broken_ = true;
  }

  void handle(xcb_generic_event_t* event) {
    // The high bit marks events sent with SendEvent; masking it treats those like real ones.
    switch (event->response_type & 0x7f) {
      case XCB_KEY_PRESS: {
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
        // Lock modifiers are stripped, so Caps Lock or Num Lock being on does not matter. With Num
        // Lock on Mod2, Ctrl+K arrives with state 0x14 (Control 0x04, Mod2 0x10); 0x14 & ~0x12
        // leaves 0x04, which matches the grab.
        std::uint16_t mask = key->state & kModifierBits & ~ignored_mask();
        for (auto& [id, grab] : grabs_) {
          if (grab.keycode != key->detail || grab.mask != mask) continue;
          // A key held down repeats its press; one press is reported once.
          if (!grab.pressed) {
            grab.pressed = true;
            listener_(id, KeyState::Pressed);
          }
          break;
        }
        break;
      }
      case XCB_KEY_RELEASE: {
        auto* key = reinterpret_cast<xcb_key_release_event_t*>(event);
        // A release is matched by keycode alone, because the modifiers may already be up: a grab
        // pressed as Ctrl+K is released when K goes up, even if Ctrl was let go first.
        auto it = std::find_if(grabs_.begin(), grabs_.end(), [&](const auto& entry) {
          return entry.second.pressed && entry.second.keycode == key->detail;
        });
        if (it == grabs_.end()) break;
        // Auto-repeat sends a release and a press with the same time stamp: the key is still down.
        pending_.reset(xcb_poll_for_event(connection_));
        if (pending_ && (pending_->response_type & 0x7f) == XCB_KEY_PRESS) {
          auto* next = reinterpret_cast<xcb_key_press_event_t*>(pending_.get());
          if (next->detail == key->detail && next->time == key->time) {
            // The repeated press is dropped and the grab stays pressed, so a held key reports one
            // press and one release.
            pending_.reset();
            break;
          }
        }
        it->second.pressed = false;
        listener_(it->first, KeyState::Released);
        break;
      }
      case XCB_MAPPING_NOTIFY: {
        auto* mapping = reinterpret_cast<xcb_mapping_notify_event_t*>(event);
        // Keyboard and modifier mapping changes reload the tables. Existing grabs keep the
        // keycodes and masks they were made with.
        if (mapping->request != XCB_MAPPING_POINTER) load_mappings();
        break;
      }
      default:
        break;
    }
  }

  void load_mappings() {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    min_keycode_ = setup->min_keycode;
    max_keycode_ = setup->max_keycode;
    // Both requests are sent before either reply is awaited, so the two share one round trip.
    auto keyboard_cookie =
        xcb_get_keyboard_mapping(connection_, min_keycode_, max_keycode_ - min_keycode_ + 1);
    auto modifier_cookie = xcb_get_modifier_mapping(connection_);
    keysyms_.clear();
    per_keycode_ = 0;
    if (auto* reply = xcb_get_keyboard_mapping_reply(connection_, keyboard_cookie, nullptr)) {
      per_keycode_ = reply->keysyms_per_keycode;
      auto* syms = xcb_get_keyboard_mapping_keysyms(reply);
      keysyms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply));
      std::free(reply);
    }
    // Mod1 and Mod4 are the fallbacks when no key in the modifier map carries Alt or Super.
    alt_mask_ = XCB_MOD_MASK_1;
    super_mask_ = XCB_MOD_MASK_4;
    num_lock_mask_ = 0;
    scroll_lock_mask_ = 0;
    if (auto* reply = xcb_get_modifier_mapping_reply(connection_, modifier_cookie, nullptr)) {
      auto* codes = xcb_get_modifier_mapping_keycodes(reply);
      int per_modifier = reply->keycodes_per_modifier;
      std::uint16_t found_alt = 0, found_super = 0;
      // The modifier map has eight rows (Shift, Lock, Control, Mod1 to Mod5), each
      // keycodes_per_modifier wide, and a row's index is its mask bit. Rows 3 to 7 are Mod1 to
      // Mod5, so row 4 gives bit 0x10.
      for (int modifier = 3; modifier < 8; ++modifier) {  // Mod1..Mod5
        auto bit = static_cast<std::uint16_t>(1u << modifier);
        for (int i = 0; i < per_modifier; ++i) {
          xcb_keycode_t code = codes[modifier * per_modifier + i];
          if (!code) continue;
          if (has_keysym(code, keysym::kNumLock)) num_lock_mask_ = bit;
          if (has_keysym(code, keysym::kScrollLock)) scroll_lock_mask_ = bit;
          // kAltL + 1 and kSuperL + 1 are the right-hand Alt and Super keysyms. The first row
          // holding either key wins, while the lock masks take the last row that holds them.
          if (!found_alt && (has_keysym(code, keysym::kAltL) || has_keysym(code, keysym::kAltL + 1)))
            found_alt = bit;
          if (!found_super &&
              (has_keysym(code, keysym::kSuperL) || has_keysym(code, keysym::kSuperL + 1)))
            found_super = bit;
        }
      }
      if (found_alt) alt_mask_ = found_alt;
      if (found_super) super_mask_ = found_super;
      std::free(reply);
    }
  }

  // The keysym table is flat, per_keycode_ columns per keycode. With min keycode 8 and 7 columns,
  // keycode 38 column 1 is index 30 * 7 + 1 = 211. Anything out of range reads as 0.
  Keysym sym_at(int keycode, int column) const {
    if (keycode < min_keycode_ || keycode > max_keycode_ || column >= per_keycode_) return 0;
    size_t index = static_cast<size_t>(keycode - min_keycode_) * per_keycode_ + column;
    return index < keysyms_.size() ? keysyms_[index] : 0;
  }

  bool has_keysym(int keycode, Keysym key) const {
    for (int column = 0; column < per_keycode_; ++column)
      if (sym_at(keycode, column) == key) return true;
    return false;
  }

  // The key that produces `key` in the first group, plain level before shifted level.
  std::optional<xcb_keycode_t> keycode_for(Keysym key) const {
    // Column 0, the plain level of group one, is searched across all keycodes before column 1, the
    // shifted level. A key that produces the symbol unshifted therefore wins over one that needs
    // Shift.
    for (int column = 0; column < 2; ++column)
      for (int code = min_keycode_; code <= max_keycode_; ++code)
        if (sym_at(code, column) == key) return static_cast<xcb_keycode_t>(code);
    return std::nullopt;
  }

  std::uint16_t modifier_mask(std::uint8_t modifiers) const {
    std::uint16_t mask = 0;
    if (modifiers & kModShift) mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & kModControl) mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & kModAlt) mask |= alt_mask_;
    if (modifiers & kModSuper) mask |= super_mask_;
    return mask;
  }

  // The lock modifiers that must not change whether a shortcut matches.
  std::vector<std::uint16_t> lock_masks() const {
    std::vector<std::uint16_t> locks;
    for (std::uint16_t bit : {std::uint16_t(XCB_MOD_MASK_LOCK), num_lock_mask_, scroll_lock_mask_}) {
      // A lock bit that coincides with the Alt or Super mask is skipped, so the real modifier is
      // never ignored. Duplicate bits are kept once.
      if (!bit || bit == alt_mask_ || bit == super_mask_) continue;
      if (std::find(locks.begin(), locks.end(), bit) == locks.end()) locks.push_back(bit);
    }
    return locks;
  }

  std::uint16_t ignored_mask() const {
    std::uint16_t mask = 0;
    for (auto bit : lock_masks()) mask |= bit;
    return mask;
  }

  std::expected<void, GrabError> do_grab(GrabId id, Hotkey hotkey) {
    if (broken_ || xcb_connection_has_error(connection_))
      return std::unexpected(
          GrabError{GrabError::Kind::Unavailable, "The connection to the X11 display was lost."});
    auto keycode = keycode_for(hotkey.key);
    if (!keycode)
      return std::unexpected(GrabError{GrabError::Kind::UnknownKey,
                                       "The key is not on the current keyboard layout."});
    Grab grab{*keycode, modifier_mask(hotkey.modifiers), {}, false};
    // Duplicates are compared by keycode and mask, so two hotkeys that resolve to the same key and
    // modifiers collide.
    for (auto& [other_id, other] : grabs_)
      if (other.keycode == grab.keycode && other.mask == grab.mask)
        return std::unexpected(
            GrabError{GrabError::Kind::AlreadyGrabbed, "The shortcut is already registered."});
    auto locks = lock_masks();
    // One variant for each subset of the lock bits, 2^n in all. With the locks {Lock, Mod2} the
    // variants are mask, mask|Lock, mask|Mod2 and mask|Lock|Mod2.
    for (unsigned subset = 0; subset < (1u << locks.size()); ++subset) {
      std::uint16_t variant = grab.mask;
      for (size_t i = 0; i < locks.size(); ++i)
        if (subset & (1u << i)) variant |= locks[i];
      grab.variants.push_back(variant);
    }
    std::vector<xcb_void_cookie_t> cookies;
    // All grab requests are sent before any is checked, so their replies are waited on together
    // rather than one round trip per variant.
    for (auto variant : grab.variants)
      cookies.push_back(xcb_grab_key_checked(connection_, 1, root_, variant, grab.keycode,
                                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    std::optional<std::uint8_t> failure;
    for (auto cookie : cookies) {
      if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
        // Only the first error code is kept for the message.
        if (!failure) failure = error->error_code;
        std::free(error);
      }
    }
    // A lost connection yields no error replies, so it is tested separately.
    if (!failure && xcb_connection_has_error(connection_)) {
      broken_ = true;
      return std::unexpected(
          GrabError{GrabError::Kind::Unavailable, "The connection to the X11 display was lost."});
    }
    if (failure) {
      // Nothing half-grabbed stays behind.
      release_grab(grab);
      xcb_flush(connection_);
      if (*failure == kBadAccess)
        return std::unexpected(GrabError{GrabError::Kind::InUse,
                                         "The shortcut is already used by another application."});
      return std::unexpected(GrabError{GrabError::Kind::Failed,
                                       "The X11 display refused the shortcut (error " +
                                           std::to_string(*failure) + ")."});
    }
    grabs_[id] = std::move(grab);
    return {};
  }

  // Only queues the ungrab requests; callers flush them. Skipped once broken, since the connection
  // is unusable.
  void release_grab(const Grab& grab) {
    if (broken_) return;
    for (auto variant : grab.variants) xcb_ungrab_key(connection_, grab.keycode, root_, variant);
  }

  xcb_connection_t* connection_;
  Listener listener_;
  xcb_window_t root_ = 0;
  int wake_fd_ = -1;
  std::thread thread_;

  // Guards stopping_ and commands_, which callers on other threads touch.
  std::mutex mutex_;
  bool stopping_ = false;
  std::deque<std::function<void()>> commands_;

  // Owned by the grabber's thread (and the constructor before it starts).
  bool broken_ = false;
  EventPtr pending_;
  std::map<GrabId, Grab> grabs_;
  // Defaults in force until load_mappings reads the server's values.
  int min_keycode_ = 8, max_keycode_ = 255, per_keycode_ = 0;
  std::vector<Keysym> keysyms_;
  std::uint16_t alt_mask_ = XCB_MOD_MASK_1, super_mask_ = XCB_MOD_MASK_4;
  std::uint16_t num_lock_mask_ = 0, scroll_lock_mask_ = 0;
};

}  // namespace

std::expected<std::unique_ptr<ShortcutGrabber>, std::string> make_x11_grabber(
    ShortcutGrabber::Listener listener, const char* display_name) {
  int screen = 0;
  // xcb_connect returns a connection object even on failure; that object must still be
  // disconnected.
  xcb_connection_t* connection = xcb_connect(display_name, &screen);
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    return std::unexpected(std::string("no X11 display is available"));
  }
  auto grabber = std::make_unique<X11Grabber>(connection, screen, std::move(listener));
  // A grabber that failed to start is destroyed here, which closes its connection and descriptor.
  if (!grabber->started()) return std::unexpected(std::string("the shortcut thread could not start"));
  return grabber;
}

}  // namespace gantrove::input
