// What every libcurl transfer of the application shares: process-wide set-up, the easy handle's
// common options (close-on-exec sockets among them), request header lists, the header checks made
// before anything is sent, response header lines, and a driver that runs one easy handle on the
// calling thread until it ends or is stopped from elsewhere. The live client, the catalogues and
// the http and updater plugins all build on these.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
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

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using Easy = std::unique_ptr<CURL, EasyCleanup>;

struct EasySetup {
  // The schemes the request, and any redirect libcurl follows itself, may use.
  const char* protocols = "http,https";
  // Where libcurl writes the text of a failure: CURL_ERROR_SIZE bytes that outlive the handle's use.
  char* error_buffer = nullptr;
  // PEM authorities trusted instead of the system's.
  std::optional<std::string> trust_anchor_file;
};

// A new easy handle with the options every transfer shares: no signals, close-on-exec sockets,
// the allowed protocols, the error buffer and the trust anchor. CURLE_FAILED_INIT when no handle
// could be made, otherwise the code of an option libcurl refused.
std::expected<Easy, CURLcode> make_easy(const EasySetup& setup);

struct HeaderListCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListCleanup>;

// Appends a request header line as it is ("Expect:" removes a header libcurl would add). False
// when out of memory.
bool append_line(HeaderList& list, const std::string& line);
// Appends "Name: value"; an empty value goes as "Name;", libcurl's way to send one.
bool append_header(HeaderList& list, std::string_view name, std::string_view value);

// The statuses whose Location is followed: 301, 302, 303, 307, 308.
bool is_redirect_status(long status);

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
  // The same on the caller's multi handle, whose connections outlive the transfer: the next
  // transfer on it reuses one the server kept alive. One transfer at a time per multi handle.
  std::expected<CURLcode, Stopped> run_on(CURLM* multi, CURL* easy, const std::function<bool()>& on_turn = {});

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
