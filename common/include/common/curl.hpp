// What every libcurl transfer of the application shares: process-wide set-up, close-on-exec
// sockets, the header checks made before anything is sent, response header lines, and a driver
// that runs one easy handle on the calling thread until it ends or is stopped from elsewhere.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace gantrove::curl {

// curl_global_init, once per process.
void global_init();

// CURLOPT_OPENSOCKETFUNCTION: libcurl's own sockets would be inherited by programs this process
// starts.
curl_socket_t open_socket_cloexec(void* unused, curlsocktype purpose, curl_sockaddr* address);

// libcurl passes header names and values through unchecked: a CR, LF or NUL would start a header
// (or a request) of the sender's choosing. Names must be non-empty RFC 9110 tokens.
bool header_name_valid(std::string_view name);
bool header_value_valid(std::string_view value);

// One line given to CURLOPT_HEADERFUNCTION.
struct HeaderLine {
  enum class Kind { status, field, end, other } kind = Kind::other;
  int status = 0;          // status lines
  std::string reason;      // status lines: the reason phrase ("" in HTTP/2)
  std::string name, value; // fields, with surrounding blanks removed from the value
};
HeaderLine parse_header_line(std::string_view raw);

// Runs one easy handle on a private multi handle. stop() and wake() may be called from any
// thread; everything else belongs to the thread that calls run().
class Driver {
 public:
  Driver() = default;
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  struct Stopped {};

  // Performs the transfer until it completes (the transfer's own result) or is stopped. `on_turn`
  // runs on this thread after every wake-up and at least once a second; it may resume a paused
  // transfer, and returning false stops the transfer.
  std::expected<CURLcode, Stopped> run(CURL* easy, const std::function<bool()>& on_turn = {});

  // Stops the transfer promptly; later runs stop at once. Idempotent.
  void stop();
  bool stopped() const { return stopped_.load(); }
  // Lets the running transfer's `on_turn` run soon.
  void wake();

 private:
  std::mutex mutex_;
  CURLM* multi_ = nullptr;  // while run() is active
  std::atomic<bool> stopped_{false};
};

}  // namespace gantrove::curl
