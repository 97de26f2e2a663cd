// One running copy per user and application: the guard behind the "single-instance" plugin.
//
// The running copy holds an exclusive lock on "<identifier>.lock" and listens on the Unix socket
// "<identifier>.sock", both in the user's runtime directory. A later copy finds the lock taken,
// connects, sends its launch and waits briefly for the running copy's acknowledgement. Every
// descriptor is close-on-exec, so a restarted process image starts without them.
//
// A launch on the socket: NUL-terminated fields, "gantrove-launch-1", the start-up token, the
// working directory, then each argument (the program path first).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gantrove::desktop::plugins {

// A later launch as the running copy receives it.
struct SecondLaunch {
  std::vector<std::string> args;  // the program path first, then the arguments in order
  std::string cwd;                // the later launch's working directory
  std::string startup_token;      // its start-up notification id, or empty

  bool operator==(const SecondLaunch&) const = default;
};

namespace instance {

// Largest launch the running copy reads; a longer one is dropped unread.
inline constexpr std::size_t kMaxLaunchBytes = 1 << 20;

std::string encode(const SecondLaunch& launch);
// Nullopt unless the text is a whole launch with at least the program path.
std::optional<SecondLaunch> decode(std::string_view message);

// The directory for the lock and the socket: $XDG_RUNTIME_DIR when it is an absolute directory
// owned by the user and closed to others; otherwise a private directory "<identifier>-<uid>"
// under the system temp directory, created 0700, accepted only when it is a real directory owned
// by the user and closed to others.
std::expected<std::filesystem::path, std::string> runtime_dir(std::string_view identifier);

// True when the peer of a connected Unix socket runs as `uid`.
bool peer_is(int connection, uid_t uid);

// The running copy's hold: the lock and the listening socket. Released when destroyed.
class Guard {
 public:
  // Becomes the running copy: nullopt when another copy holds the lock, an error when the guard
  // cannot be set up (the caller then runs unguarded).
  static std::expected<std::optional<Guard>, std::string> take(const std::filesystem::path& dir,
                                                               std::string_view identifier);
  Guard(Guard&& other) noexcept;
  Guard& operator=(Guard&& other) noexcept;
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  ~Guard() { release(); }

  int listener() const { return listener_; }
  // Stops listening, removes the socket, then lets go of the lock (in that order, so a copy that
  // takes the lock next never loses its own socket to us).
  void release();

 private:
  Guard(int lock, int listener, std::filesystem::path socket);
  int lock_ = -1;
  int listener_ = -1;
  std::filesystem::path socket_;
};

// A later copy: sends `launch` to the running copy and waits up to `ack_wait` for its
// acknowledgement. False when no running copy accepted the connection.
bool send_launch(const std::filesystem::path& dir, std::string_view identifier,
                 const SecondLaunch& launch, std::chrono::milliseconds ack_wait);

// The running copy: reads one launch from an accepted connection within `deadline`, refusing
// peers of another user and launches above kMaxLaunchBytes.
std::expected<SecondLaunch, std::string> receive_launch(int connection, uid_t self,
                                                        std::chrono::milliseconds deadline);
// Tells the later copy that its launch was handled.
void acknowledge(int connection);

// How long the running copy waits before it accepts again when it is out of descriptors or
// memory: the pending connection keeps the listener readable, so trying at once would spin.
inline constexpr std::chrono::milliseconds kAcceptPause{100};

// How the running copy's loop reaches the system; the defaults are the real calls.
struct ListenHooks {
  // Takes the next connection from `listener`: its descriptor, or -1 with errno set.
  std::function<int(int listener)> accept;
  // Waits `pause`, or less when `wake` becomes readable: false when woken.
  std::function<bool(int wake, std::chrono::milliseconds pause)> rest;
};

// The running copy's loop: takes later copies one at a time from `listener` and hands each
// connection to `handle`, closing it afterwards, until `wake` becomes readable.
void serve_launches(int listener, int wake, const std::function<void(int connection)>& handle,
                    const ListenHooks& hooks = {});

}  // namespace instance
}  // namespace gantrove::desktop::plugins
