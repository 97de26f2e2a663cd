#include "common/http_client.hpp"

#include "common/blocking.hpp"
#include "common/curl.hpp"
#include "common/text.hpp"

#include <algorithm>
#include <memory>
#include <mutex>

namespace gantrove::http_client {
namespace asio = boost::asio;

// libcurl keeps a transfer's connection open in the multi handle that ran it, for the next
// transfer on that handle. A client holds the idle handles, so its next request finds the
// connection its last one left; a handle serves one transfer at a time.
struct Client::Pool {
  // Handles idle beyond this are closed with their connections: a burst of requests at once
  // leaves no more sockets open than this.
  static constexpr std::size_t kMaxIdle = 4;
  std::mutex mutex;
  std::vector<CURLM*> idle;

  ~Pool() {
    for (CURLM* multi : idle) curl_multi_cleanup(multi);
  }
};

Client::Client() : pool_(std::make_unique<Pool>()) {}
Client::~Client() = default;

namespace {

// The multi handle of one request: an idle one of its client's, given back at the end, or one
// of its own whose connections close with it.
class Lane {
 public:
  explicit Lane(std::shared_ptr<Client> client) : client_(std::move(client)) {
    curl::global_init();
    if (client_) {
      Client::Pool& pool = client_->pool();
      std::lock_guard g(pool.mutex);
      if (!pool.idle.empty()) {
        multi_ = pool.idle.back();
        pool.idle.pop_back();
      }
    }
    if (!multi_) multi_ = curl_multi_init();
  }
  ~Lane() {
    if (!multi_) return;
    if (client_) {
      Client::Pool& pool = client_->pool();
      std::lock_guard g(pool.mutex);
      if (pool.idle.size() < Client::Pool::kMaxIdle) {
        pool.idle.push_back(multi_);
        return;
      }
    }
    curl_multi_cleanup(multi_);
  }
  Lane(const Lane&) = delete;
  Lane& operator=(const Lane&) = delete;

  CURLM* get() const { return multi_; }

 private:
  std::shared_ptr<Client> client_;
  CURLM* multi_ = nullptr;
};

using Outcome = std::expected<Response, Failure>;
using Clock = std::chrono::steady_clock;

// What the head of one answer decided about the rest of its transfer.
enum class Verdict { ReadBody, Follow, Refused, ErrorStatus, TooLarge };

// One hop of a request: the answer as it arrives and what its head decided.
struct Hop {
  const Request* request = nullptr;
  const Url* url = nullptr;
  unsigned followed = 0;  // redirects followed before this hop
  Response response;
  bool head_done = false;
  bool body_too_large = false;
  Verdict verdict = Verdict::ReadBody;
  CURLcode result = CURLE_OK;
  std::optional<Url> next;
};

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
  if (curl::is_redirect_status(status) && location) {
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
  if (request.head_only) return Verdict::ReadBody;  // a body never read cannot be too large
  if (auto declared = last_header(hop.response.headers, "content-length")) {
    auto length = text::parse_unsigned<std::uint64_t>(*declared);
    if (length && *length > request.max_body_bytes) return Verdict::TooLarge;
  }
  return Verdict::ReadBody;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  const std::size_t n = size * count;
  curl::HeaderLine line = curl::parse_header_line(std::string_view(data, n));
  switch (line.kind) {
    case curl::HeaderLine::Kind::status:
      hop->response.headers.clear();  // a new answer (after an interim one)
      hop->response.status = line.status;
      break;
    case curl::HeaderLine::Kind::field:
      // After the head: trailers of a chunked body.
      if (!hop->head_done && hop->response.headers.size() < 1000)
        hop->response.headers.push_back({std::move(line.name), std::move(line.value)});
      break;
    case curl::HeaderLine::Kind::end:
      if (hop->head_done || hop->response.status < 200) break;  // trailers, or an interim answer
      hop->head_done = true;
      hop->verdict = judge_head(*hop);
      return hop->verdict == Verdict::ReadBody ? n : 0;  // 0 stops the transfer here
    case curl::HeaderLine::Kind::other:
      break;
  }
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  const std::size_t n = size * count;
  if (hop->request->head_only) return n;  // what came with the head; dropped
  if (hop->response.body.size() + n > hop->request->max_body_bytes) {
    hop->body_too_large = true;
    return 0;  // makes curl fail with a write error
  }
  hop->response.body.append(data, n);
  return n;
}

Failure failure(FailureKind kind, const std::string& url, std::string_view detail) {
  return Failure{kind, "request for " + address_for_text(url) + " failed: " + std::string(detail)};
}

std::optional<curl::HeaderList> header_list(const std::vector<Header>& headers) {
  curl::HeaderList list;
  for (const Header& h : headers) {
    if (!curl::append_header(list, h.name, h.value)) return std::nullopt;
  }
  return list;
}

// The options every hop shares, beyond those of every transfer.
bool configure(CURL* h, const Request& request) {
  bool ok = true;
  auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(h, option, value) == CURLE_OK; };
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_FOLLOWLOCATION, 0L);  // redirects are judged and followed here
  set(CURLOPT_WRITEFUNCTION, &on_body);
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (request.proxy_url) {
    set(CURLOPT_PROXY, request.proxy_url->c_str());
    // An explicit proxy carries every request: the environment's no_proxy list does not apply.
    set(CURLOPT_NOPROXY, "");
  }
  return ok;
}

struct HopContext {
  curl::Driver& driver;
  CURLM* multi;
  CURL* easy;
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
  if (!ok) return std::unexpected(failure(FailureKind::NoReply, c.request.url, "cannot start the request"));
  // A head-only answer is complete once its head is judged: the transfer stops there unless the
  // body came with the head and has ended already.
  auto head_judged = [&hop] { return hop.head_done && hop.verdict == Verdict::ReadBody; };
  std::function<bool()> on_turn;
  if (c.request.head_only) on_turn = [&] { return !head_judged(); };
  auto result = c.driver.run_on(c.multi, c.easy, on_turn);
  if (!result && !(c.request.head_only && head_judged() && !c.driver.stopped())) {
    return std::unexpected(failure(FailureKind::Aborted, c.request.url, "the request was aborted"));
  }
  hop.result = result.value_or(CURLE_OK);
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
  // A head-only answer was complete with its head: a body cut short after it is no failure.
  const bool head_was_enough = hop.request->head_only && hop.head_done;
  if (hop.result != CURLE_OK && !head_was_enough) {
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
    if (!curl::header_name_valid(h.name) || !curl::header_value_valid(h.value)) {
      return "invalid header value for " + h.name;
    }
  }
  return std::nullopt;
}

Outcome run_request(curl::Driver& driver, const Request& request) {
  auto refuse = [&](std::string_view detail) { return std::unexpected(failure(FailureKind::NoReply, request.url, detail)); };
  if (auto bad = invalid_header(request.headers)) return refuse(*bad);
  // libcurl takes an empty proxy as "no proxy at all" and would send the request directly.
  if (request.proxy_url && request.proxy_url->empty()) return refuse("the proxy URL is empty");
  auto parsed = parse_url(request.url);
  if (!parsed) return refuse("invalid URL: " + parsed.error().message);

  // Made before the easy handle, so it goes back to the pool after the handle is gone.
  Lane lane(request.client);
  if (!lane.get()) return refuse("cannot create the HTTP client");
  char error_buffer[CURL_ERROR_SIZE] = {};
  auto easy = curl::make_easy({.error_buffer = error_buffer, .trust_anchor_file = request.trust_anchor_file});
  if (!easy && easy.error() == CURLE_FAILED_INIT) return refuse("cannot create the HTTP client");
  if (!easy || !configure(easy->get(), request)) return refuse("cannot configure the HTTP client");

  HopContext context{driver, lane.get(), easy->get(), request, error_buffer};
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

std::string address_for_text(std::string_view url) {
  if (auto parsed = parse_url(url); parsed && parsed->host) {
    std::string out = parsed->scheme + "://" + *parsed->host;
    if (parsed->port) out += ":" + std::to_string(*parsed->port);
    return out + parsed->path;
  }
  // Not a URL we can read: what comes before any query or fragment, without a user name or
  // password.
  std::string_view rest = url.substr(0, url.find_first_of("?#"));
  const std::size_t authority = rest.find("://") == std::string_view::npos ? 0 : rest.find("://") + 3;
  const std::size_t at = rest.substr(0, rest.find('/', authority)).rfind('@');
  if (at != std::string_view::npos && at >= authority) {
    return std::string(rest.substr(0, authority)) + std::string(rest.substr(at + 1));
  }
  return std::string(rest);
}

std::string status_error_text(long status, std::string_view url) {
  return "HTTP status " + std::to_string(status) + " for " + address_for_text(url);
}

asio::awaitable<Outcome> fetch(Request request) {
  auto driver = std::make_shared<curl::Driver>();
  // Named, not temporaries of the co_await expression: g++ 12 destroys such temporaries twice.
  std::function<Outcome()> work = [driver, shared = std::make_shared<const Request>(std::move(request))] {
    return run_request(*driver, *shared);
  };
  std::function<void()> stop = [driver] { driver->stop(); };
  co_return co_await run_on_own_thread<Outcome>("gantrove-http", std::move(work), std::move(stop));
}

}  // namespace gantrove::http_client
