// Test builds only: the seams behind desktop/plugins/updater_testing.hpp.
#include "hooks.hpp"
#include "desktop/plugins/updater_testing.hpp"

#include <mutex>

namespace gantrove::desktop::plugins {
namespace {

// A function-local static, so the mutex is built on first use whatever order statics are
// initialised in; it guards both seam values below.
std::mutex& hooks_mutex() {
  static std::mutex m;
  return m;
}
// An empty optional means the seam answers nothing, as release builds do; a test restores that by
// setting nullopt.
std::optional<std::string> g_trust_anchor;
std::optional<std::filesystem::path> g_install_path;

}  // namespace

namespace testing {

void set_updater_trust_anchor_file(std::optional<std::string> path) {
  std::lock_guard g(hooks_mutex());
  g_trust_anchor = std::move(path);
}

void set_updater_install_path(std::optional<std::filesystem::path> path) {
  std::lock_guard g(hooks_mutex());
  g_install_path = std::move(path);
}

}  // namespace testing

namespace updater::detail {

// Returns a copy taken under the lock, so a reader never sees a value a concurrent setter is
// halfway through replacing.
std::optional<std::string> test_trust_anchor_file() {
  std::lock_guard g(hooks_mutex());
  return g_trust_anchor;
}

std::optional<std::filesystem::path> test_install_path() {
  std::lock_guard g(hooks_mutex());
  return g_install_path;
}

}  // namespace updater::detail
}  // namespace gantrove::desktop::plugins
