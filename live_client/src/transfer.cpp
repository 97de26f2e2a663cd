#include "live_client/http/transfer.hpp"

#include "live_client/settings.hpp"

#include "common/curl.hpp"

#include <pthread.h>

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
  curl::HeaderLine line = curl::parse_header_line(std::string_view(data, n));
  if (line.kind == curl::HeaderLine::Kind::status) {
    sink->response.headers.clear();  // a new answer (after a redirect or an interim one)
  } else if (line.kind == curl::HeaderLine::Kind::field && sink->response.headers.size() < 1000) {
    sink->response.headers.push_back({std::move(line.name), std::move(line.value)});
  }
  return n;
}

HttpFailure failure(const std::string& url, std::string_view detail) {
  return HttpFailure{"request for " + url + " failed: " + std::string(detail)};
}

Outcome run_transfer(curl::Driver& driver, const TransferRequest& request) {
  curl::global_init();
  for (const Header& h : request.headers) {
    if (!curl::header_value_valid(h.value) || !curl::header_name_valid(h.name)) {
      return std::unexpected(failure(request.url, "invalid header value for " + h.name));
    }
  }

  // libcurl takes an empty proxy as "no proxy at all" and would send the request directly.
  if (request.proxy_url && request.proxy_url->empty()) {
    return std::unexpected(failure(request.url, "the proxy URL is empty"));
  }

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
  if (!easy) return std::unexpected(failure(request.url, "cannot create the HTTP client"));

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
  set(CURLOPT_OPENSOCKETFUNCTION, &curl::open_socket_cloexec);
  if (request.proxy_url) {
    set(CURLOPT_PROXY, request.proxy_url->c_str());
    // An explicit proxy carries every request: the environment's no_proxy list does not apply.
    set(CURLOPT_NOPROXY, "");
  }
  if (auto anchor = detail::test_trust_anchor_file()) set(CURLOPT_CAINFO, anchor->c_str());
  if (!ok) return std::unexpected(failure(request.url, "cannot configure the HTTP client"));

  auto run = driver.run(h);
  if (!run) return std::unexpected(failure(request.url, "the request was aborted"));
  const CURLcode result = *run;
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
  auto control = std::make_shared<curl::Driver>();
  auto initiation = [control](auto handler, TransferRequest request) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    if (slot.is_connected()) {
      slot.assign([control](asio::cancellation_type) { control->stop(); });
    }
    auto work = asio::make_work_guard(asio::get_associated_executor(handler));
    using Handler = decltype(handler);
    struct Job {
      std::shared_ptr<curl::Driver> control;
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
