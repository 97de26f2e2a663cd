// Test builds only: the seams behind live_client/testing.hpp.
#include "live_client/testing.hpp"

#include <mutex>

namespace gantrove::live {
namespace {

std::mutex& hooks_mutex() {
  static std::mutex m;
  return m;
}
std::optional<BaseUrls> g_base_urls;
std::optional<std::string> g_trust_anchor;

}  // namespace

namespace testing {

void set_process_base_urls(std::optional<BaseUrls> urls) {
  std::lock_guard g(hooks_mutex());
  g_base_urls = std::move(urls);
}

void set_trust_anchor_file(std::optional<std::string> path) {
  std::lock_guard g(hooks_mutex());
  g_trust_anchor = std::move(path);
}

}  // namespace testing

namespace detail {

std::optional<BaseUrls> test_base_urls() {
  std::lock_guard g(hooks_mutex());
  return g_base_urls;
}

std::optional<std::string> test_trust_anchor_file() {
  std::lock_guard g(hooks_mutex());
  return g_trust_anchor;
}

}  // namespace detail
}  // namespace gantrove::live
