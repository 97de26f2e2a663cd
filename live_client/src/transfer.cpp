#include "live_client/http/transfer.hpp"

#include "live_client/settings.hpp"

#include <curl/curl.h>
#include <pthread.h>
#include <sys/socket.h>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

namespace gantrove::live::http {
namespace asio = boost::asio;

namespace {

using Outcome = std::expected<TransferResponse, HttpFailure>;

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Shared between the awaiting coroutine (which may abort) and the transfer thread.
struct Control {
  std::mutex mutex;
  CURLM* multi = nullptr;
  bool aborted = false;

  void abort() {
    std::lock_guard g(mutex);
    aborted = true;
    if (multi) curl_multi_wakeup(multi);
  }
  bool is_aborted() {
    std::lock_guard g(mutex);
    return aborted;
  }
};

struct Sink {
  TransferResponse response;
  std::size_t max_body = 0;
  bool too_large = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  if (sink->response.body.size() + n > sink->max_body) {
    sink->too_large = true;
    return 0;  // makes curl fail with a write error
  }
  sink->response.body.append(data, n);
  return n;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    sink->response.headers.clear();  // a new answer (after a redirect or an interim one)
    return n;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (sink->response.headers.size() < 1000) {
    sink->response.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  }
  return n;
}

// libcurl's own sockets would be inherited by programs this process starts.
curl_socket_t open_socket(void*, curlsocktype, curl_sockaddr* address) {
  const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  return fd < 0 ? CURL_SOCKET_BAD : fd;
}

HttpFailure failure(const std::string& url, std::string_view detail) {
  return HttpFailure{"request for " + url + " failed: " + std::string(detail)};
}

Outcome run_transfer(Control& control, const TransferRequest& request) {
  init_curl_once();
  for (const Header& h : request.headers) {
    if (h.value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos ||
        h.name.find_first_of(std::string_view(":\r\n\0 ", 5)) != std::string::npos) {
      return std::unexpected(failure(request.url, "invalid header value for " + h.name));
    }
  }

  // libcurl takes an empty proxy as "no proxy at all" and would send the request directly.
  if (request.proxy_url && request.proxy_url->empty()) {
    return std::unexpected(failure(request.url, "the proxy URL is empty"));
  }

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
  std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), &curl_multi_cleanup);
  if (!easy || !multi) return std::unexpected(failure(request.url, "cannot create the HTTP client"));

  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> list(nullptr, &curl_slist_free_all);
  for (const Header& h : request.headers) {
    // "Name;" is libcurl's way to send a header with an empty value.
    std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (!next) return std::unexpected(failure(request.url, "out of memory"));
    list.release();
    list.reset(next);
  }

  Sink sink;
  sink.max_body = request.max_body_bytes;
  char error_buffer[CURL_ERROR_SIZE] = {};
  CURL* h = easy.get();
  bool ok = true;
  auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(h, option, value) == CURLE_OK; };
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_ERRORBUFFER, error_buffer);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, request.max_redirects);
  // 0 would mean no limit at all to libcurl.
  set(CURLOPT_TIMEOUT_MS, std::max<long>(1, static_cast<long>(request.timeout.count())));
  set(CURLOPT_HTTPHEADER, list.get());
  set(CURLOPT_WRITEFUNCTION, &on_body);
  set(CURLOPT_WRITEDATA, &sink);
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_HEADERDATA, &sink);
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_OPENSOCKETFUNCTION, &open_socket);
  if (request.proxy_url) {
    set(CURLOPT_PROXY, request.proxy_url->c_str());
    // An explicit proxy carries every request: the environment's no_proxy list does not apply.
    set(CURLOPT_NOPROXY, "");
  }
  if (auto anchor = detail::test_trust_anchor_file()) set(CURLOPT_CAINFO, anchor->c_str());
  if (!ok) return std::unexpected(failure(request.url, "cannot configure the HTTP client"));

  if (curl_multi_add_handle(multi.get(), h) != CURLM_OK) {
    return std::unexpected(failure(request.url, "cannot start the request"));
  }
  {
    std::lock_guard g(control.mutex);
    control.multi = multi.get();
  }
  CURLcode result = CURLE_OK;
  bool done = false, aborted = false;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
      if (msg->msg == CURLMSG_DONE) {
        result = msg->data.result;
        done = true;
      }
    }
    if (done || running == 0) break;
    if (control.is_aborted()) {
      aborted = true;
      break;
    }
    curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
  }
  {
    std::lock_guard g(control.mutex);
    control.multi = nullptr;
    aborted = aborted || (control.aborted && !done);
  }
  curl_multi_remove_handle(multi.get(), h);

  if (aborted) return std::unexpected(failure(request.url, "the request was aborted"));
  if (!done) return std::unexpected(failure(request.url, "the transfer did not complete"));
  if (result != CURLE_OK) {
    if (sink.too_large) {
      return std::unexpected(failure(
          request.url, "response body larger than " + std::to_string(request.max_body_bytes) + " bytes"));
    }
    return std::unexpected(failure(request.url, error_buffer[0] ? error_buffer : curl_easy_strerror(result)));
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  char* content_type = nullptr;
  curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &content_type);
  sink.response.status = status;
  if (content_type) sink.response.content_type = content_type;
  return std::move(sink.response);
}

}  // namespace

bool has_control_bytes(std::string_view value) {
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7F) return true;
  }
  return false;
}

asio::awaitable<Outcome> perform(TransferRequest request) {
  auto control = std::make_shared<Control>();
  auto initiation = [control](auto handler, TransferRequest request) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    if (slot.is_connected()) {
      slot.assign([control](asio::cancellation_type) { control->abort(); });
    }
    auto work = asio::make_work_guard(asio::get_associated_executor(handler));
    using Handler = decltype(handler);
    struct Job {
      std::shared_ptr<Control> control;
      TransferRequest request;
      Handler handler;
      decltype(work) guard;
    };
    auto job = std::make_shared<Job>(Job{control, std::move(request), std::move(handler), std::move(work)});
    auto finish = [](std::shared_ptr<Job> job, Outcome outcome) {
      auto executor = job->guard.get_executor();
      asio::post(executor, [job, outcome = std::move(outcome)]() mutable {
        asio::get_associated_cancellation_slot(job->handler).clear();
        std::move(job->handler)(std::move(outcome));
      });
    };
    try {
      std::thread([job, finish] {
        pthread_setname_np(pthread_self(), "gantrove-http");
        Outcome outcome = run_transfer(*job->control, job->request);
        finish(job, std::move(outcome));
      }).detach();
    } catch (const std::system_error& e) {
      finish(job, std::unexpected(failure(job->request.url, e.what())));
    }
  };
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(Outcome)>(
      initiation, asio::use_awaitable, std::move(request));
}

}  // namespace gantrove::live::http
