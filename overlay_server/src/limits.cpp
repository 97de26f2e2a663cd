// The server's connection bounds, from what the process may still open.
#include "overlay_server/server.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <unistd.h>

namespace gantrove::overlay {
namespace {

namespace fs = std::filesystem;

// Each room keeps at least this much, and half of it, for the rest of the application: its
// windows (each web view holds descriptors in this process and runs processes of its own), name
// look-ups, the HTTP plug-in's requests, the catalogues and the second-launch socket.
constexpr std::uint64_t kDescriptorReserve = 256;
constexpr std::uint64_t kTaskReserve = 128;
// A connection may hold a media file besides its socket.
constexpr std::uint64_t kDescriptorsPerConnection = 2;
// However little room there is, the server still takes a few pages.
constexpr std::size_t kFewestConnections = 16;
constexpr std::size_t kFewestPlainConnections = 8;

std::uint64_t budget(std::uint64_t room, std::uint64_t least_reserve) {
  std::uint64_t reserve = std::max(least_reserve, room / 2);
  return room > reserve ? room - reserve : 0;
}

std::optional<std::uint64_t> number(std::string_view text) {
  return text::parse_unsigned<std::uint64_t>(text::trim_white_space(text));
}

// The start of a small file of /proc or /sys as text; empty when unreadable.
std::string read_small(const fs::path& path) {
  constexpr std::size_t kLimit = 16384;  // a status file is some 1,500 bytes
  std::string text(kLimit, '\0');
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::size_t got = 0;
  for (ssize_t n; got < kLimit && (n = ::read(fd, text.data() + got, kLimit - got)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  text.resize(got);
  return text;
}

// The value after "<name>:" on its line of a /proc status file.
std::optional<std::uint64_t> status_field(std::string_view status, std::string_view name) {
  for (std::size_t at = 0; at < status.size();) {
    std::size_t end = std::min(status.find('\n', at), status.size());
    std::string_view line = status.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != ':') continue;
    std::string_view value = text::trim_white_space(line.substr(name.size() + 1));
    return number(value.substr(0, value.find_first_of(" \t")));
  }
  return std::nullopt;
}

std::uint64_t open_descriptors() {
  std::error_code ec;
  std::uint64_t n = 0;
  for (fs::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

// The tasks of every process whose real user is ours: what the user's process limit counts.
std::uint64_t user_tasks() {
  const auto uid = static_cast<std::uint64_t>(::getuid());
  std::error_code ec;
  std::uint64_t tasks = 0;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename();
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    std::string status = read_small(it->path() / "status");
    if (status_field(status, "Uid") == uid) tasks += status_field(status, "Threads").value_or(1);
  }
  return tasks;
}

// The room under this process's control group's task limit, when it has one.
std::optional<std::uint64_t> control_group_task_room() {
  std::string groups = read_small("/proc/self/cgroup");
  for (std::size_t at = 0; at < groups.size();) {
    std::size_t end = std::min(groups.find('\n', at), groups.size());
    std::string_view line = std::string_view(groups).substr(at, end - at);
    at = end + 1;
    // "0::/path" for the unified hierarchy, "<n>:pids:/path" for the task controller of the old one.
    fs::path dir;
    if (line.starts_with("0::/")) dir = fs::path("/sys/fs/cgroup") / line.substr(4);
    else if (auto pids = line.find(":pids:/"); pids != std::string_view::npos)
      dir = fs::path("/sys/fs/cgroup/pids") / line.substr(pids + 7);
    else continue;
    auto max = number(read_small(dir / "pids.max"));  // "max" reads as none
    auto current = number(read_small(dir / "pids.current"));
    if (max && current) return *max > *current ? *max - *current : 0;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> user_task_room() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NPROC, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  std::uint64_t running = user_tasks();
  return limit.rlim_cur > running ? limit.rlim_cur - running : 0;
}

}  // namespace

ProcessRoom process_room() {
  ProcessRoom room;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    std::uint64_t open = open_descriptors();
    room.descriptors = limit.rlim_cur == RLIM_INFINITY ? UINT64_MAX : (limit.rlim_cur > open ? limit.rlim_cur - open : 0);
  }
  auto user = user_task_room();
  auto group = control_group_task_room();
  if (user && group) room.tasks = std::min(*user, *group);
  else room.tasks = user ? user : group;
  return room;
}

ConnectionBounds connection_bounds(const ProcessRoom& room) {
  std::uint64_t connections = budget(room.descriptors, kDescriptorReserve) / kDescriptorsPerConnection;
  if (room.tasks) connections = std::min(connections, budget(*room.tasks, kTaskReserve));
  ConnectionBounds bounds;
  bounds.connections = static_cast<std::size_t>(std::max<std::uint64_t>(connections, kFewestConnections));
  bounds.streams = bounds.connections - std::max(kFewestPlainConnections, bounds.connections / 8);
  return bounds;
}

}  // namespace gantrove::overlay
