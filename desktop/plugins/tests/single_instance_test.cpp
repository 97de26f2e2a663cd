// The single-instance guard: the launch on the wire, handing over to the running copy, what a
// copy that is gone leaves behind, and the checks on what arrives.
#include "desktop/plugins/instance_guard.hpp"

#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

using namespace gantrove::desktop::plugins;
using namespace std::chrono_literals;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* kId = "app.gantrove.guardtest";

// How long a step that is meant to succeed may take: it ends as soon as it has succeeded, so the
// limit only stops a hang, and a loaded machine never meets it.
constexpr auto kPatience = 60s;

// A private temporary directory, removed at the end.
struct TempDir {
  fs::path path;
  TempDir() {
    char pattern[] = "/tmp/gantrove-guard-XXXXXX";
    path = ::mkdtemp(pattern);
  }
  ~TempDir() { fs::remove_all(path); }
};

SecondLaunch awkward_launch() {
  return {{"/usr/bin/gantrove", "gantrove://auth/callback?code=a b&state=✓", "", "two\nlines", "--flag"},
          "/home/streamer/with space",
          "launcher/gantrove/123-0-host_TIME42"};
}

TEST(InstanceGuard, LaunchCrossesTheSocketWhole) {
  SecondLaunch launch = awkward_launch();
  EXPECT_EQ(instance::decode(instance::encode(launch)), launch);
  SecondLaunch bare{{"/usr/bin/gantrove"}, "", ""};
  EXPECT_EQ(instance::decode(instance::encode(bare)), bare);

  const std::string good = instance::encode(bare);
  const std::string refused[] = {
      "",
      good.substr(0, good.size() - 1),                       // cut inside the last field
      "gantrove-launch-1\0tok\0/cwd\0"s,     // no program path
      "gantrove-launch-2\0\0/\0/bin/x\0"s,   // another format
  };
  for (const auto& message : refused) EXPECT_FALSE(instance::decode(message).has_value()) << message.size();
}

TEST(InstanceGuard, LaterCopyHandsOverAndWaitsForTheAcknowledgement) {
  TempDir dir;
  auto first = instance::Guard::take(dir.path, kId);
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE(first->has_value());
  EXPECT_TRUE(fs::exists(dir.path / (std::string(kId) + ".sock")));

  auto later = instance::Guard::take(dir.path, kId);
  ASSERT_TRUE(later.has_value());
  EXPECT_FALSE(later->has_value()) << "the lock is held";

  std::atomic<bool> acknowledged{false};
  std::optional<SecondLaunch> received;
  std::thread running([&] {
    int connection = ::accept4((*first)->listener(), nullptr, nullptr, SOCK_CLOEXEC);
    auto launch = instance::receive_launch(connection, ::getuid(), kPatience);
    if (launch) received = *launch;
    std::this_thread::sleep_for(100ms);  // the later copy must still be waiting
    acknowledged = true;
    instance::acknowledge(connection);
    ::close(connection);
  });
  EXPECT_TRUE(instance::send_launch(dir.path, kId, awkward_launch(), kPatience));
  EXPECT_TRUE(acknowledged) << "the later copy returned before its launch was handled";
  running.join();
  EXPECT_EQ(received, awkward_launch());

  (*first)->release();
  EXPECT_FALSE(fs::exists(dir.path / (std::string(kId) + ".sock")));
  EXPECT_FALSE(instance::send_launch(dir.path, kId, awkward_launch(), 1s)) << "nobody listens any more";
  auto next = instance::Guard::take(dir.path, kId);
  ASSERT_TRUE(next.has_value());
  EXPECT_TRUE(next->has_value()) << "a released guard can be taken again";
}

TEST(InstanceGuard, CopyThatDiedLeavesNothingInTheWay) {
  TempDir dir;
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto taken = instance::Guard::take(dir.path, kId);
    _exit(taken && *taken ? 0 : 1);  // ends holding the guard: no release, the socket file stays
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(fs::exists(dir.path / (std::string(kId) + ".sock")));

  EXPECT_FALSE(instance::send_launch(dir.path, kId, awkward_launch(), 1s)) << "a dead copy's socket answers nobody";
  auto taken = instance::Guard::take(dir.path, kId);
  ASSERT_TRUE(taken.has_value()) << taken.error();
  ASSERT_TRUE(taken->has_value()) << "the kernel dropped the dead copy's lock";
  std::thread running([&] {
    int connection = ::accept4((*taken)->listener(), nullptr, nullptr, SOCK_CLOEXEC);
    instance::acknowledge(connection);
    ::close(connection);
  });
  EXPECT_TRUE(instance::send_launch(dir.path, kId, awkward_launch(), kPatience))
      << "the new socket replaced the stale one";
  running.join();
}

TEST(InstanceGuard, ArrivalsFromAnotherUserOrOfAnyLengthAreRefused) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  EXPECT_TRUE(instance::peer_is(pair[0], ::getuid()));
  EXPECT_FALSE(instance::peer_is(pair[0], ::getuid() + 1));
  auto other = instance::receive_launch(pair[0], ::getuid() + 1, 1s);
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error(), "the launch came from another user");

  // A launch one byte over the cap is dropped without being read to its end.
  std::string huge = instance::encode({{"/usr/bin/gantrove", std::string(instance::kMaxLaunchBytes, 'x')}, "", ""});
  std::thread sender([&] {
    std::string_view rest = huge;
    while (!rest.empty()) {
      ssize_t n = ::send(pair[1], rest.data(), rest.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::shutdown(pair[1], SHUT_WR);
  });
  auto large = instance::receive_launch(pair[0], ::getuid(), kPatience);
  ::close(pair[0]);
  sender.join();
  ::close(pair[1]);
  ASSERT_FALSE(large.has_value());
  EXPECT_EQ(large.error(), "the launch is too large");

  // A peer that connects and sends nothing is given up on.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  auto silent = instance::receive_launch(pair[0], ::getuid(), 200ms);
  ::close(pair[0]);
  ::close(pair[1]);
  ASSERT_FALSE(silent.has_value());
  EXPECT_EQ(silent.error(), "the launch did not arrive in time");
}

TEST(InstanceGuard, RuntimeDirectoryMustBePrivate) {
  TempDir dir;
  fs::path runtime = dir.path / "run", temp = dir.path / "tmp";
  fs::create_directory(runtime);
  fs::create_directory(temp);
  ::chmod(runtime.c_str(), 0700);
  ::setenv("TMPDIR", temp.c_str(), 1);
  fs::path fallback = temp / (std::string(kId) + "-" + std::to_string(::getuid()));

  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  EXPECT_EQ(instance::runtime_dir(kId), runtime);

  // Open to others, relative, or missing: the private fallback, made 0700.
  ::chmod(runtime.c_str(), 0770);
  EXPECT_EQ(instance::runtime_dir(kId), fallback);
  struct stat st {};
  ASSERT_EQ(::stat(fallback.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ::setenv("XDG_RUNTIME_DIR", "run", 1);
  EXPECT_EQ(instance::runtime_dir(kId), fallback);
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(instance::runtime_dir(kId), fallback);

  // A fallback that someone opened up, or planted as a link, is refused rather than used.
  ::chmod(fallback.c_str(), 0777);
  EXPECT_FALSE(instance::runtime_dir(kId).has_value());
  fs::remove(fallback);
  fs::create_directory_symlink(runtime, fallback);
  ::chmod(runtime.c_str(), 0700);
  EXPECT_FALSE(instance::runtime_dir(kId).has_value());
  ::unsetenv("TMPDIR");
}

}  // namespace

namespace {

// A listener with one connection waiting, so the loop always finds something to accept.
struct PendingLaunch {
  TempDir dir;
  std::optional<instance::Guard> guard;
  int client = -1;
  bool connected = false;
  PendingLaunch() {
    auto taken = instance::Guard::take(dir.path, kId);
    if (taken && *taken) guard = std::move(**taken);
    auto path = (dir.path / (std::string(kId) + ".sock")).native();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A broken test fails its read after this long instead of hanging.
    timeval patience{60, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    connected = ::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~PendingLaunch() { ::close(client); }
};

}  // namespace

TEST(InstanceGuard, AcceptRestsWhileOutOfDescriptorsAndRetriesOtherFailuresAtOnce) {
  struct Row {
    int error;
    bool rests;
  };
  const Row rows[] = {
      {EMFILE, true}, {ENFILE, true}, {ENOBUFS, true}, {ENOMEM, true},
      {ECONNABORTED, false}, {EINTR, false}, {EPROTO, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::strerror(row.error));
    PendingLaunch pending;
    ASSERT_TRUE(pending.guard.has_value());
    ASSERT_TRUE(pending.connected);
    int wake = ::eventfd(0, EFD_CLOEXEC);
    // The first accept fails with the row's error, every later one for want of descriptors; the
    // first rest ends the loop. A loop that never rests is woken after a hundred tries.
    int accepts = 0, accepts_at_rest = 0;
    instance::ListenHooks hooks;
    hooks.accept = [&](int) {
      if (++accepts == 100) {
        std::uint64_t one = 1;
        EXPECT_EQ(::write(wake, &one, sizeof one), static_cast<ssize_t>(sizeof one));
      }
      errno = accepts == 1 ? row.error : EMFILE;
      return -1;
    };
    hooks.rest = [&](int woken_by, std::chrono::milliseconds pause) {
      EXPECT_EQ(woken_by, wake);
      EXPECT_EQ(pause, instance::kAcceptPause);
      accepts_at_rest = accepts;
      return false;
    };
    int handled = 0;
    instance::serve_launches(pending.guard->listener(), wake, [&](int) { ++handled; }, hooks);
    EXPECT_EQ(accepts_at_rest, row.rests ? 1 : 2);
    EXPECT_EQ(handled, 0);
    ::close(wake);
  }
}

TEST(InstanceGuard, TheLoopTakesLaunchesUntilWoken) {
  PendingLaunch pending;
  ASSERT_TRUE(pending.guard.has_value());
  ASSERT_TRUE(pending.connected);
  int wake = ::eventfd(0, EFD_CLOEXEC);
  std::atomic<int> handled{0};
  std::thread loop([&] {
    instance::serve_launches(pending.guard->listener(), wake, [&](int connection) {
      instance::acknowledge(connection);
      ++handled;
    });
  });
  char ack = 0;
  ASSERT_EQ(::recv(pending.client, &ack, 1, 0), 1) << "the waiting launch is taken";
  EXPECT_EQ(ack, 0x06);
  std::uint64_t one = 1;
  ASSERT_EQ(::write(wake, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  loop.join();
  EXPECT_EQ(handled, 1);
  ::close(wake);
}
