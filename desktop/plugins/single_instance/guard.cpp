// The single-instance guard: the lock file, the Unix socket and the launch sent over it.
#include "desktop/plugins/instance_guard.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace gantrove::desktop::plugins::instance {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Every encoded launch starts with this field, and decode refuses any message whose first field
// differs from it.
constexpr std::string_view kMagic = "gantrove-launch-1";
// Magic, token and working directory come before the arguments.
constexpr std::size_t kHeaderFields = 3;

// Owns one descriptor and closes it when destroyed. Because of this, each early error return in
// take and send_launch closes whatever was already opened. release() gives the descriptor away
// once setup has succeeded.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Hands back the descriptor and leaves -1 behind, so the destructor then closes nothing.
  int release() { return std::exchange(fd_, -1); }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Call this before anything that can change errno, because strerror reads errno at the moment of
// the call. For example, errno_text("socket") after EMFILE gives "socket: " followed by the system
// text for EMFILE.
std::string errno_text(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// A directory only the user can enter: owned by `uid`, no access for group or others.
bool private_directory(const struct stat& st, uid_t uid) {
  // The mask 077 keeps the group and other permission bits. Mode 0700 passes, while 0750 fails
  // because 050 remains.
  return S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 077) == 0;
}

// Builds a zeroed filesystem address for a Unix socket. It returns nothing when the path and its
// terminating NUL do not fit, so callers refuse the path instead of binding or connecting to a
// shortened name.
std::optional<sockaddr_un> socket_address(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // With the 108-byte sun_path of Linux, a 107-character path fits and a 108-character path is
  // refused.
  if (text.size() >= sizeof address.sun_path) return std::nullopt;  // no room for the NUL
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// The lock and socket names are built from the same directory and identifier, so every copy with
// one identifier finds the same pair. Identifier "app.x" gives dir/app.x.lock and dir/app.x.sock.
fs::path lock_path(const fs::path& dir, std::string_view identifier) {
  return dir / (std::string(identifier) + ".lock");
}

fs::path socket_path(const fs::path& dir, std::string_view identifier) {
  return dir / (std::string(identifier) + ".sock");
}

// Clamped at 0 once the deadline has passed, so a late call polls without waiting. A negative
// value would make poll wait forever.
int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until `fd` is readable; false at the deadline or on an error.
bool wait_readable(int fd, Clock::time_point deadline) {
  // Each retry after EINTR recomputes the time left from the same deadline, so signals never
  // stretch the total wait.
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, remaining_ms(deadline));
    // A positive count also covers POLLHUP or POLLERR alone. The caller's next recv then reports
    // end of stream or the error.
    if (n > 0) return true;
    // Zero means the timeout expired; only EINTR goes round again.
    if (n == 0 || errno != EINTR) return false;
  }
}

// Loops because send on a stream socket may take only part of the data; remove_prefix skips what
// was written. MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of SIGPIPE. Any other
// error returns false, including the send timeout that send_launch sets.
bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

// Each field is followed by a NUL: the magic, the token, the working directory, then each
// argument. Token "", cwd "/home" and args {"prog"} give "gantrove-launch-1\0\0/home\0prog\0".
std::string encode(const SecondLaunch& launch) {
  std::string message;
  auto field = [&](std::string_view text) {
    message += text;
    message += '\0';
  };
  field(kMagic);
  field(launch.startup_token);
  field(launch.cwd);
  for (const auto& arg : launch.args) field(arg);
  return message;
}

// Every field, the last included, must end in a NUL. A trailing piece without one makes the whole
// message invalid.
std::optional<SecondLaunch> decode(std::string_view message) {
  std::vector<std::string> fields;
  while (!message.empty()) {
    auto end = message.find('\0');
    if (end == std::string_view::npos) return std::nullopt;  // cut short
    fields.emplace_back(message.substr(0, end));
    message.remove_prefix(end + 1);
  }
  // At least one argument must follow the three header fields. An empty message gives zero fields
  // and a launch with no arguments gives three, and both are refused.
  if (fields.size() <= kHeaderFields || fields[0] != kMagic) return std::nullopt;
  SecondLaunch launch;
  launch.startup_token = std::move(fields[1]);
  launch.cwd = std::move(fields[2]);
  launch.args.assign(std::make_move_iterator(fields.begin() + kHeaderFields),
                     std::make_move_iterator(fields.end()));
  return launch;
}

// Prefers XDG_RUNTIME_DIR when it is absolute and a private directory of this user. Otherwise it
// creates or reuses <temp>/<identifier>-<uid> with mode 0700, for example /tmp/app.x-1000.
std::expected<fs::path, std::string> runtime_dir(std::string_view identifier) {
  uid_t uid = ::getuid();
  struct stat st {};
  if (const char* env = std::getenv("XDG_RUNTIME_DIR");
      env && env[0] == '/' && ::stat(env, &st) == 0 && private_directory(st, uid))
    return fs::path(env);

  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  // Used when no temporary directory can be determined from the environment.
  if (ec) temp = "/tmp";
  fs::path dir = temp / (std::string(identifier) + "-" + std::to_string(uid));
  // EEXIST is accepted so that a directory left by an earlier run is reused. The lstat check below
  // decides whether that entry is acceptable.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno_text(dir.native()));
  // lstat: a link planted by someone else is refused, not followed.
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(errno_text(dir.native()));
  // Refuses anything that is not a directory, that belongs to another uid, or that grants group or
  // others any access.
  if (!private_directory(st, uid))
    return std::unexpected(dir.native() + " is not a private directory of this user");
  return dir;
}

// Uses SO_PEERCRED on the connected Unix socket. The result is true only when the call succeeds,
// fills a whole ucred, and the peer's uid matches.
bool peer_is(int connection, uid_t uid) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
         peer.uid == uid;
}

// Takes ownership of both descriptors; release() closes them.
Guard::Guard(int lock, int listener, fs::path socket)
    : lock_(lock), listener_(listener), socket_(std::move(socket)) {}

// The moved-from guard keeps -1 in both descriptors, so its release() neither closes anything nor
// unlinks the socket path it still names.
Guard::Guard(Guard&& other) noexcept
    : lock_(std::exchange(other.lock_, -1)),
      listener_(std::exchange(other.listener_, -1)),
      socket_(std::move(other.socket_)) {}

// Releases first, so this guard's own lock and socket are closed and the socket file removed
// before it takes over the other's.
Guard& Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    release();
    lock_ = std::exchange(other.lock_, -1);
    listener_ = std::exchange(other.listener_, -1);
    socket_ = std::move(other.socket_);
  }
  return *this;
}

// The socket file is unlinked only while the listener is open, so it is removed once. The lock is
// closed last, so the socket is already gone before another copy can take the lock.
void Guard::release() {
  if (listener_ >= 0) {
    ::close(std::exchange(listener_, -1));
    ::unlink(socket_.c_str());
  }
  if (lock_ >= 0) ::close(std::exchange(lock_, -1));
}

// Three outcomes: an error text when setup fails, an empty optional when another process holds the
// lock, or a Guard holding both the lock and a listening socket.
std::expected<std::optional<Guard>, std::string> Guard::take(const fs::path& dir,
                                                             std::string_view identifier) {
  fs::path socket = socket_path(dir, identifier);
  auto address = socket_address(socket);
  if (!address) return std::unexpected(socket.native() + ": the path is too long for a socket");

  fs::path lock_file = lock_path(dir, identifier);
  // O_CREAT makes the file on first use and O_NOFOLLOW refuses a symbolic link in its place. Only
  // the flock on the file matters; its contents are never read.
  Fd lock(::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return std::unexpected(errno_text(lock_file.native()));
  // The lock lasts as long as the descriptor stays open. EWOULDBLOCK means another process holds
  // it, and EINTR retries.
  while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::optional<Guard>();  // another copy runs
    if (errno != EINTR) return std::unexpected(errno_text(lock_file.native()));
  }

  // Holding the lock, any socket left behind belongs to a copy that is gone.
  ::unlink(socket.c_str());
  // Only the lock holder gets this far. The socket file was unlinked above because bind fails with
  // EADDRINUSE when the path already exists.
  Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener) return std::unexpected(errno_text("socket"));
  // Connections that arrive while serve_launches handles one at a time wait in the backlog.
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::listen(listener.get(), 16) != 0)
    return std::unexpected(errno_text(socket.native()));
  // Taking the descriptors out of the Fd wrappers keeps them open after they go out of scope.
  return std::optional<Guard>(Guard(lock.release(), listener.release(), std::move(socket)));
}

// False means no connection was made, and the caller may try again. True means a connection was
// made, whether or not every byte went out or an acknowledgement came.
bool send_launch(const fs::path& dir, std::string_view identifier, const SecondLaunch& launch,
                 std::chrono::milliseconds ack_wait) {
  auto address = socket_address(socket_path(dir, identifier));
  if (!address) return false;
  Fd connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!connection) return false;
  int rc;
  do {
    rc = ::connect(connection.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return false;  // not listening (yet, or any more)

  timeval send_limit{2, 0};  // the running copy reads at once; a stuck one must not hold us
  ::setsockopt(connection.get(), SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);
  // Returning true even on a failed send stops the caller's retries.
  if (!send_all(connection.get(), encode(launch))) return true;  // it took the connection: done
  ::shutdown(connection.get(), SHUT_WR);
  // The shutdown above lets receive_launch see end of stream, which it treats as the end of the
  // message. Then one byte is awaited for up to ack_wait; its value, and whether it arrives at
  // all, do not change the result.
  if (wait_readable(connection.get(), Clock::now() + ack_wait)) {
    char ack;
    (void)::recv(connection.get(), &ack, 1, 0);
  }
  return true;
}

// The peer's uid is checked before any byte is read. The whole message must arrive within one
// deadline, not one per chunk.
std::expected<SecondLaunch, std::string> receive_launch(int connection, uid_t self,
                                                        std::chrono::milliseconds deadline) {
  if (!peer_is(connection, self)) return std::unexpected("the launch came from another user");
  auto until = Clock::now() + deadline;
  std::string message;
  std::array<char, 16384> chunk;
  for (;;) {
    if (!wait_readable(connection, until)) return std::unexpected("the launch did not arrive in time");
    ssize_t n = ::recv(connection, chunk.data(), chunk.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno_text("recv"));
    // The sender has shut down its writing side, so the message is complete.
    if (n == 0) break;
    // Checked before appending, so the buffer never grows past kMaxLaunchBytes.
    if (message.size() + static_cast<std::size_t>(n) > kMaxLaunchBytes)
      return std::unexpected("the launch is too large");
    message.append(chunk.data(), static_cast<std::size_t>(n));
  }
  auto launch = decode(message);
  if (!launch) return std::unexpected("the launch is malformed");
  return std::move(*launch);
}

// Sends one byte without blocking and ignores failure. The sender only waits for something
// readable.
void acknowledge(int connection) {
  static constexpr char kAck = 0x06;
  (void)::send(connection, &kAck, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

namespace {

// SOCK_CLOEXEC keeps accepted connections out of programs this process starts.
int accept_connection(int listener) { return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); }

// True when the whole pause passes. False when the wake descriptor becomes readable or poll fails,
// which the caller treats as a request to stop.
bool rest_unless_woken(int wake, std::chrono::milliseconds pause) {
  return !wait_readable(wake, Clock::now() + pause);
}

// Failures that leave the connection queued until something is released.
bool out_of_resources(int error) {
  // The connection stays in the backlog, so accepting again at once would spin. serve_launches
  // rests for kAcceptPause instead.
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

}  // namespace

// Waits on the listener and the wake descriptor together and handles connections one after
// another. Each connection is closed here after handle returns, so handle must not close it.
// Hooks, when set, replace the accept call and the resting step.
void serve_launches(int listener, int wake, const std::function<void(int connection)>& handle,
                    const ListenHooks& hooks) {
  auto accept = hooks.accept ? hooks.accept : std::function<int(int)>(accept_connection);
  auto rest = hooks.rest ? hooks.rest : std::function<bool(int, std::chrono::milliseconds)>(rest_unless_woken);
  for (;;) {
    pollfd fds[2] = {{listener, POLLIN, 0}, {wake, POLLIN, 0}};
    // A poll error other than EINTR ends the loop.
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The wake descriptor is checked first, so a stop request wins over a pending connection.
    if (fds[1].revents) return;
    int connection = accept(listener);
    if (connection < 0) {
      // A resource shortage rests first; being woken during the rest ends the loop.
      if (out_of_resources(errno) && !rest(wake, kAcceptPause)) return;
      continue;  // the peer gave up, or a signal came: the next one is taken at once
    }
    handle(connection);
    ::close(connection);
  }
}

}  // namespace gantrove::desktop::plugins::instance
