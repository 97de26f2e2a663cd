#include "common/http_client.hpp"

#include "common/blocking.hpp"
#include "common/text.hpp"

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace gantrove::http_client {
namespace asio = boost::asio;

namespace {

using Outcome = std::expected<Response, Failure>;
using Clock = std::chrono::steady_clock;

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

// What the head of one answer decided about the rest of its transfer.
enum class Verdict { ReadBody, Follow, Refused, ErrorStatus, TooLarge };

// One hop of a request: the answer as it arrives and what its head decided.
struct Hop {
  const Request* request = nullptr;
  const Url* url = nullptr;
  unsigned followed = 0;  // redirects followed before this hop
  Response response;
  std::string reason;     // of the status line
  bool head_done = false;
  bool body_too_large = false;
  Verdict verdict = Verdict::ReadBody;
  CURLcode result = CURLE_OK;
  std::optional<Url> next;
};

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<std::string_view> last_header(const std::vector<Header>& headers, std::string_view name) {
  for (auto it = headers.rbegin(); it != headers.rend(); ++it) {
    if (text::ascii_lower(it->name) == name) return it->value;
  }
  return std::nullopt;
}

bool follows_by_default(const Url& target) { return target.scheme == "http" || target.scheme == "https"; }

// Status first, then the redirect rule, then the declared length: an error status is reported as
// such even when it declares a huge body.
Verdict judge_head(Hop& hop) {
  const Request& request = *hop.request;
  const long status = hop.response.status;
  if (request.stop_at_error_status && status >= 400 && status <= 599) return Verdict::ErrorStatus;
  auto location = last_header(hop.response.headers, "location");
  if (is_redirect(status) && location) {
    if (auto target = parse_url(*location, *hop.url)) {
      const RedirectRule& rule = request.redirects;
      const bool allowed = rule.allow ? rule.allow(*target) : follows_by_default(*target);
      if (allowed && hop.followed < rule.max_follow) {
        hop.next = std::move(*target);
        return Verdict::Follow;
      }
      if (rule.fail_when_not_followed) return Verdict::Refused;
    }
  }
  if (auto declared = last_header(hop.response.headers, "content-length")) {
    auto length = text::parse_unsigned<std::uint64_t>(*declared);
    if (length && *length > request.max_body_bytes) return Verdict::TooLarge;
  }
  return Verdict::ReadBody;
}

// "HTTP/1.1 404 Not Found" gives 404 and "Not Found"; "HTTP/2 200" gives 200 and "".
void read_status_line(Hop& hop, std::string_view line) {
  auto space = line.find(' ');
  std::string_view rest = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
  hop.response.status = text::parse_unsigned<std::uint16_t>(rest.substr(0, rest.find(' '))).value_or(0);
  auto reason_at = rest.find(' ');
  hop.reason = reason_at == std::string_view::npos ? "" : std::string(rest.substr(reason_at + 1));
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    hop->response.headers.clear();  // a new answer (after an interim one)
    read_status_line(*hop, line);
    return n;
  }
  if (hop->head_done) return n;  // trailers of a chunked body
  if (line.empty()) {
    if (hop->response.status < 200) return n;  // the end of an interim answer
    hop->head_done = true;
    hop->verdict = judge_head(*hop);
    return hop->verdict == Verdict::ReadBody ? n : 0;  // 0 stops the transfer here
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (hop->response.headers.size() < 1000) {
    hop->response.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  }
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  const std::size_t n = size * count;
  if (hop->response.body.size() + n > hop->request->max_body_bytes) {
    hop->body_too_large = true;
    return 0;  // makes curl fail with a write error
  }
  hop->response.body.append(data, n);
  return n;
}

// libcurl's own sockets would be inherited by programs this process starts.
curl_socket_t open_socket(void*, curlsocktype, curl_sockaddr* address) {
  const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  return fd < 0 ? CURL_SOCKET_BAD : fd;
}

Failure failure(FailureKind kind, const std::string& url, std::string_view detail) {
  return Failure{kind, "request for " + url + " failed: " + std::string(detail)};
}

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using Multi = std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

std::optional<HeaderList> header_list(const std::vector<Header>& headers) {
  HeaderList list(nullptr, &curl_slist_free_all);
  for (const Header& h : headers) {
    // "Name;" is libcurl's way to send a header with an empty value.
    std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (!next) return std::nullopt;
    list.release();
    list.reset(next);
  }
  return list;
}

// The options every hop shares.
bool configure(CURL* h, const Request& request, char* error_buffer) {
  bool ok = true;
  auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(h, option, value) == CURLE_OK; };
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_ERRORBUFFER, error_buffer);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 0L);  // redirects are judged and followed here
  set(CURLOPT_WRITEFUNCTION, &on_body);
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_OPENSOCKETFUNCTION, &open_socket);
  if (request.proxy_url) {
    set(CURLOPT_PROXY, request.proxy_url->c_str());
    // An explicit proxy carries every request: the environment's no_proxy list does not apply.
    set(CURLOPT_NOPROXY, "");
  }
  if (request.trust_anchor_file) set(CURLOPT_CAINFO, request.trust_anchor_file->c_str());
  return ok;
}

// Runs the handle's transfer to its end; false when the request was aborted meanwhile.
bool drive(Control& control, CURLM* multi, CURLcode& result) {
  {
    std::lock_guard g(control.mutex);
    if (control.aborted) return false;
    control.multi = multi;
  }
  bool done = false, aborted = false;
  result = CURLE_OK;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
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
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  std::lock_guard g(control.mutex);
  control.multi = nullptr;
  if (!done && result == CURLE_OK) result = CURLE_RECV_ERROR;
  return !(aborted || (control.aborted && !done));
}

struct HopContext {
  Control& control;
  CURL* easy;
  CURLM* multi;
  const Request& request;
  char* error_buffer;
};

// One request and answer of the chain; `target` is what curl is given.
std::expected<Hop, Failure> run_hop(HopContext& c, const std::string& target, const Url& url,
                                    const std::vector<Header>& headers, unsigned followed,
                                    Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) {
    return std::unexpected(failure(FailureKind::NoReply, c.request.url,
                                   "timed out after " + std::to_string(c.request.timeout.count()) + " ms"));
  }
  auto list = header_list(headers);
  if (!list) return std::unexpected(failure(FailureKind::NoReply, c.request.url, "out of memory"));
  Hop hop;
  hop.request = &c.request;
  hop.url = &url;
  hop.followed = followed;
  hop.response.url = target;
  c.error_buffer[0] = '\0';
  bool ok = curl_easy_setopt(c.easy, CURLOPT_URL, target.c_str()) == CURLE_OK &&
            curl_easy_setopt(c.easy, CURLOPT_HTTPHEADER, list->get()) == CURLE_OK &&
            curl_easy_setopt(c.easy, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count())) == CURLE_OK &&
            curl_easy_setopt(c.easy, CURLOPT_WRITEDATA, &hop) == CURLE_OK &&
            curl_easy_setopt(c.easy, CURLOPT_HEADERDATA, &hop) == CURLE_OK;
  if (!ok || curl_multi_add_handle(c.multi, c.easy) != CURLM_OK) {
    return std::unexpected(failure(FailureKind::NoReply, c.request.url, "cannot start the request"));
  }
  const bool completed = drive(c.control, c.multi, hop.result);
  curl_multi_remove_handle(c.multi, c.easy);
  if (!completed) return std::unexpected(failure(FailureKind::Aborted, c.request.url, "the request was aborted"));
  return hop;
}

// The outcome of a hop whose transfer has ended.
std::expected<Response, Failure> settle(Hop& hop, const char* error_buffer) {
  const std::string& url = hop.request->url;
  switch (hop.verdict) {
    case Verdict::Follow:
      return Response{};  // the caller goes on with hop.next
    case Verdict::Refused:
      return std::unexpected(failure(
          FailureKind::NoReply, url,
          hop.followed >= hop.request->redirects.max_follow
              ? "Maximum (" + std::to_string(hop.request->redirects.max_follow) + ") redirects followed"
              : "a redirect to an address that is not allowed"));
    case Verdict::ErrorStatus:
      return std::move(hop.response);
    case Verdict::TooLarge:
      return std::unexpected(failure(FailureKind::TooLarge, url,
          "declared body larger than " + std::to_string(hop.request->max_body_bytes) + " bytes"));
    case Verdict::ReadBody:
      break;
  }
  if (hop.body_too_large) {
    return std::unexpected(failure(FailureKind::TooLarge, url,
        "response body larger than " + std::to_string(hop.request->max_body_bytes) + " bytes"));
  }
  if (hop.result != CURLE_OK) {
    return std::unexpected(failure(hop.head_done ? FailureKind::Body : FailureKind::NoReply, url,
                                   error_buffer[0] ? error_buffer : curl_easy_strerror(hop.result)));
  }
  if (auto type = last_header(hop.response.headers, "content-type")) hop.response.content_type = *type;
  return std::move(hop.response);
}

bool same_origin(const Url& a, const Url& b) {
  return a.scheme == b.scheme && a.host == b.host && a.effective_port() == b.effective_port();
}

void drop_credentials(std::vector<Header>& headers) {
  std::erase_if(headers, [](const Header& h) {
    const std::string name = text::ascii_lower(h.name);
    return name == "cookie" || name == "authorization";
  });
}

std::optional<std::string> invalid_header(const std::vector<Header>& headers) {
  for (const Header& h : headers) {
    if (h.value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos ||
        h.name.find_first_of(std::string_view(":\r\n\0 ", 5)) != std::string::npos) {
      return "invalid header value for " + h.name;
    }
  }
  return std::nullopt;
}

Outcome run_request(Control& control, const Request& request) {
  init_curl_once();
  auto refuse = [&](std::string_view detail) { return std::unexpected(failure(FailureKind::NoReply, request.url, detail)); };
  if (auto bad = invalid_header(request.headers)) return refuse(*bad);
  // libcurl takes an empty proxy as "no proxy at all" and would send the request directly.
  if (request.proxy_url && request.proxy_url->empty()) return refuse("the proxy URL is empty");
  auto parsed = parse_url(request.url);
  if (!parsed) return refuse("invalid URL: " + parsed.error().message);

  Easy easy(curl_easy_init(), &curl_easy_cleanup);
  Multi multi(curl_multi_init(), &curl_multi_cleanup);
  if (!easy || !multi) return refuse("cannot create the HTTP client");
  char error_buffer[CURL_ERROR_SIZE] = {};
  if (!configure(easy.get(), request, error_buffer)) return refuse("cannot configure the HTTP client");

  HopContext context{control, easy.get(), multi.get(), request, error_buffer};
  const auto deadline = Clock::now() + request.timeout;
  std::vector<Header> headers = request.headers;
  Url url = std::move(*parsed);
  std::string target = request.url;  // the caller's text as given; later hops the resolved URL
  for (unsigned followed = 0;; ++followed) {
    auto hop = run_hop(context, target, url, headers, followed, deadline);
    if (!hop) return std::unexpected(std::move(hop.error()));
    auto settled = settle(*hop, error_buffer);
    if (!settled || hop->verdict != Verdict::Follow) return settled;
    if (!same_origin(url, *hop->next)) drop_credentials(headers);
    url = std::move(*hop->next);
    target = url.href();
  }
}

}  // namespace

bool has_control_bytes(std::string_view value) {
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7F) return true;
  }
  return false;
}

std::string status_error_text(long status, std::string_view url) {
  return "HTTP status " + std::to_string(status) + " for " + std::string(url);
}

asio::awaitable<Outcome> fetch(Request request) {
  auto control = std::make_shared<Control>();
  // Named, not temporaries of the co_await expression: g++ 12 destroys such temporaries twice.
  std::function<Outcome()> work = [control, shared = std::make_shared<const Request>(std::move(request))] {
    return run_request(*control, *shared);
  };
  std::function<void()> stop = [control] { control->abort(); };
  co_return co_await run_on_own_thread<Outcome>("gantrove-http", std::move(work), std::move(stop));
}

}  // namespace gantrove::http_client
