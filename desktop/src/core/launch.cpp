#include "desktop/launch.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace gantrove::desktop {

std::vector<std::string> launch_arguments() {
  // The kernel limits a command line to a few MiB, so reading it whole is bounded.
  std::string text;
  int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  std::vector<std::string> args;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
    args.push_back(text.substr(start, end - start));
  return args;
}

}  // namespace gantrove::desktop
