#include "desktop/launch.hpp"

#include <fstream>
#include <iterator>

namespace gantrove::desktop {

std::vector<std::string> launch_arguments() {
  // The kernel limits a command line to a few MiB, so reading it whole is bounded.
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
    args.push_back(text.substr(start, end - start));
  return args;
}

}  // namespace gantrove::desktop
