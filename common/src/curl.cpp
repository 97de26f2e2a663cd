/*
 * Sets up libcurl and drives its transfers: a one-time global init, easy handles with shared
 * options, header lists, head-line parsing and a Driver loop that runs one easy handle on a multi
 * handle until it finishes or is stopped. `multi_` is set under `mutex_` only while a transfer
 * runs, so `stop` and `wake` from another thread reach only a handle in use.
 */
#include "common/curl.hpp"

#include <sys/socket.h>

#include <charconv>
#include <memory>

namespace gantrove::curl {

void global_init() {
  static std::once_flag once;
  // Every entry point calls this first; `call_once` keeps concurrent callers from running
  // `curl_global_init` twice.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

curl_socket_t open_socket_cloexec(void*, curlsocktype, curl_sockaddr* address) {
  // SOCK_CLOEXEC keeps transfer sockets from being inherited across exec by child processes.
  const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  return fd < 0 ? CURL_SOCKET_BAD : fd;
}

std::expected<Easy, CURLcode> make_easy(const EasySetup& setup) {
  global_init();
  Easy easy(curl_easy_init());
  if (!easy) return std::unexpected(CURLE_FAILED_INIT);
  CURL* h = easy.get();
  CURLcode code = CURLE_OK;
  // After the first failing option the rest are skipped, so `code` holds that first error.
  auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(h, option, value);
  };
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_OPENSOCKETFUNCTION, &open_socket_cloexec);
  set(CURLOPT_PROTOCOLS_STR, setup.protocols);
  set(CURLOPT_REDIR_PROTOCOLS_STR, setup.protocols);
  if (setup.error_buffer) {
    // Emptied first so an old message is not taken for this transfer's error; libcurl needs the
    // buffer to hold CURL_ERROR_SIZE bytes.
    setup.error_buffer[0] = '\0';
    set(CURLOPT_ERRORBUFFER, setup.error_buffer);
  }
  if (setup.trust_anchor_file) set(CURLOPT_CAINFO, setup.trust_anchor_file->c_str());
  if (code != CURLE_OK) return std::unexpected(code);
  return easy;
}

bool append_line(HeaderList& list, const std::string& line) {
  curl_slist* next = curl_slist_append(list.get(), line.c_str());
  // On failure the list is left as it was and still owned.
  if (!next) return false;
  // curl_slist_append answers the same list, now one longer.
  (void)list.release();
  list.reset(next);
  return true;
}

bool append_header(HeaderList& list, std::string_view name, std::string_view value) {
  std::string line(name);
  if (value.empty()) {
    // libcurl sends "Name;" as a header with an empty value, while "Name:" alone would remove the
    // header.
    line += ';';
  } else {
    line += ": ";
    line += value;
  }
  return append_line(list, line);
}

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool header_name_valid(std::string_view name) {
  // tchar of RFC 9110: visible ASCII except delimiters.
  constexpr std::string_view kDelimiters = "\"(),/:;<=>?@[\\]{}";
  if (name.empty()) return false;
  for (char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7F || kDelimiters.find(c) != std::string_view::npos) return false;
  }
  return true;
}

bool header_value_valid(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

HeaderLine parse_header_line(std::string_view raw) {
  HeaderLine out;
  while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r')) raw.remove_suffix(1);
  auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  };
  if (raw.empty()) {
    out.kind = HeaderLine::Kind::end;
  } else if (raw.starts_with("HTTP/")) {
    // "HTTP/1.1 200 OK", "HTTP/2 200"
    auto space = raw.find(' ');
    // "HTTP/1.1 200 OK" gives rest "200 OK", code "200", and reason "OK" from position 4 on.
    std::string_view rest = space == std::string_view::npos ? "" : raw.substr(space + 1);
    std::string_view code = rest.substr(0, rest.find(' '));
    int status = 0;
    auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), status);
    // Only exactly three digits make a status line; anything else leaves the line's kind as it
    // was.
    if (code.size() == 3 && error == std::errc() && end == code.data() + 3) {
      out.kind = HeaderLine::Kind::status;
      out.status = status;
      if (rest.size() > 4) out.reason = std::string(trim(rest.substr(4)));
    }
  } else if (auto colon = raw.find(':'); colon != std::string_view::npos && colon > 0) {
    out.kind = HeaderLine::Kind::field;
    out.name = std::string(raw.substr(0, colon));
    out.value = std::string(trim(raw.substr(colon + 1)));
  }
  return out;
}

std::expected<CURLcode, Driver::Stopped> Driver::run(CURL* easy, const std::function<bool()>& on_turn) {
  global_init();
  if (stopped_.load()) return std::unexpected(Stopped{});
  std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), &curl_multi_cleanup);
  // The multi handle made here is cleaned up on return, closing its connections.
  if (!multi) return CURLE_OUT_OF_MEMORY;
  return run_on(multi.get(), easy, on_turn);
}

std::expected<CURLcode, Driver::Stopped> Driver::run_on(CURLM* multi, CURL* easy,
                                                        const std::function<bool()>& on_turn) {
  global_init();
  if (stopped_.load()) return std::unexpected(Stopped{});
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_FAILED_INIT;
  {
    std::lock_guard g(mutex_);
    multi_ = multi;
  }
  std::optional<CURLcode> result;
  bool stop_now = false;
  while (!result && !stop_now) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left))
      if (msg->msg == CURLMSG_DONE) result = msg->data.result;
    if (result) break;
    // Done messages were read above, so a transfer with none left running has ended without a
    // result.
    if (running == 0) {  // gone without a result: nothing left to wait for
      result = CURLE_FAILED_INIT;
      break;
    }
    // The flag is read again after `on_turn`, so a stop that arrives while it runs skips the next
    // poll.
    stop_now = stopped_.load() || (on_turn && !on_turn()) || stopped_.load();
    // Waits up to 1000 ms; `wake` ends the wait early through `curl_multi_wakeup`.
    if (!stop_now) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  {
    std::lock_guard g(mutex_);
    multi_ = nullptr;
  }
  curl_multi_remove_handle(multi, easy);
  // Without a result the loop was stopped, so the answer is Stopped even if bytes had arrived.
  if (!result) return std::unexpected(Stopped{});
  return *result;
}

void Driver::stop() {
  stopped_ = true;
  wake();
}

void Driver::wake() {
  std::lock_guard g(mutex_);
  if (multi_) curl_multi_wakeup(multi_);
}

}  // namespace gantrove::curl
