// Test builds only: the seams behind live_client/testing.hpp.
#include "live_client/testing.hpp"

#include <mutex>

namespace gantrove::live {
namespace {

// A function-local static, so the mutex is built on first use whatever order the globals of
// different files initialize in.
std::mutex& hooks_mutex() {
  static std::mutex m;
  return m;
}
// Every seam starts empty, which matches the answer of the weak release definitions.
std::optional<BaseUrls> g_base_urls;
std::optional<std::string> g_trust_anchor;
std::optional<std::chrono::milliseconds> g_step_timeout;
std::optional<std::chrono::milliseconds> g_reconnect_second;

}  // namespace

namespace testing {

// Setters and getters take the same mutex, so a test may change a seam while client code on
// another thread reads it.
void set_process_base_urls(std::optional<BaseUrls> urls) {
  std::lock_guard g(hooks_mutex());
  g_base_urls = std::move(urls);
}

void set_trust_anchor_file(std::optional<std::string> path) {
  std::lock_guard g(hooks_mutex());
  g_trust_anchor = std::move(path);
}

void set_step_timeout(std::optional<std::chrono::milliseconds> limit) {
  std::lock_guard g(hooks_mutex());
  g_step_timeout = limit;
}

void set_reconnect_second(std::optional<std::chrono::milliseconds> second) {
  std::lock_guard g(hooks_mutex());
  g_reconnect_second = second;
}

}  // namespace testing

namespace detail {

// These definitions are strong and so replace the weak ones when this file is linked. Each returns
// a copy taken under the lock.
std::optional<BaseUrls> test_base_urls() {
  std::lock_guard g(hooks_mutex());
  return g_base_urls;
}

std::optional<std::string> test_trust_anchor_file() {
  std::lock_guard g(hooks_mutex());
  return g_trust_anchor;
}

std::optional<std::chrono::milliseconds> test_step_timeout() {
  std::lock_guard g(hooks_mutex());
  return g_step_timeout;
}

std::optional<std::chrono::milliseconds> test_reconnect_second() {
  std::lock_guard g(hooks_mutex());
  return g_reconnect_second;
}

}  // namespace detail
}  // namespace gantrove::live
