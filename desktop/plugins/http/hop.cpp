#include "hop.hpp"

#include "common/url.hpp"

#include <strings.h>

namespace gantrove::desktop::plugins::http {
namespace {

using Clock = std::chrono::steady_clock;

// A request that moves no byte either way for this long has a dead peer. Time spent waiting for
// the page to read does not count.
constexpr auto kStallLimit = std::chrono::seconds(60);
constexpr std::size_t kMaxResponseHeaders = 500;

struct Hop {
  Hop(Exchange& exchange, CURL* easy) : exchange(exchange), easy(easy) {}
  Exchange& exchange;
  CURL* easy;
  Exchange::Head head;
  bool published = false;
  std::optional<std::string> redirect;
  bool redirect_invalid = false;
  bool too_many_headers = false;
  bool paused = false;
  bool stalled = false;
  Clock::time_point last_activity = Clock::now();
  curl_off_t seen_down = 0, seen_up = 0;
};

const std::string* location_of(const Exchange::Head& head) {
  for (const auto& h : head.headers)
    if (h.name.size() == 8 && strncasecmp(h.name.c_str(), "location", 8) == 0) return &h.value;
  return nullptr;
}

// The Location of a redirect made absolute against the URL that answered it, by the same parser
// that the scope check reads it with.
std::optional<std::string> resolve(const std::string& base, const std::string& location) {
  auto base_url = parse_url(base);
  if (!base_url) return std::nullopt;
  auto target = parse_url(location, *base_url);
  if (!target) return std::nullopt;
  return target->href();
}

// At the end of a head: a redirect ends the hop (returns false), any other answer goes to the page.
bool head_complete(Hop& hop) {
  const std::string* location = curl::is_redirect_status(hop.head.status) ? location_of(hop.head) : nullptr;
  if (location) {
    hop.redirect = resolve(hop.head.url, *location);
    hop.redirect_invalid = !hop.redirect;
    return false;
  }
  hop.published = true;
  hop.exchange.publish_head(std::move(hop.head));
  return true;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  const std::size_t n = size * count;
  hop.last_activity = Clock::now();
  curl::HeaderLine line = curl::parse_header_line(std::string_view(data, n));
  switch (line.kind) {
    case curl::HeaderLine::Kind::status:
      hop.head.status = line.status;
      hop.head.reason = std::move(line.reason);
      hop.head.headers.clear();
      break;
    case curl::HeaderLine::Kind::field:
      if (hop.head.headers.size() == kMaxResponseHeaders) {
        hop.too_many_headers = true;
        return 0;
      }
      hop.head.headers.push_back({std::move(line.name), std::move(line.value)});
      break;
    case curl::HeaderLine::Kind::end:
      // 1xx answers are followed by the real one.
      if (hop.head.status >= 200 && !head_complete(hop)) return 0;
      break;
    case curl::HeaderLine::Kind::other:
      break;
  }
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  const std::size_t n = size * count;
  if (!hop.published) return n;
  if (!hop.exchange.offer_body(std::string_view(data, n))) {
    hop.paused = true;
    return CURL_WRITEFUNC_PAUSE;  // curl keeps the piece and offers it again after the resume
  }
  hop.last_activity = Clock::now();
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto& hop = *static_cast<Hop*>(user);
  if (down != hop.seen_down || up != hop.seen_up) {
    hop.seen_down = down;
    hop.seen_up = up;
    hop.last_activity = Clock::now();
  } else if (!hop.paused && Clock::now() - hop.last_activity > kStallLimit) {
    hop.stalled = true;
    return 1;
  }
  return 0;
}

bool has_header(const std::vector<Header>& headers, std::string_view name) {
  for (const auto& h : headers)
    if (h.name.size() == name.size() && strncasecmp(h.name.c_str(), name.data(), name.size()) == 0)
      return true;
  return false;
}

curl::HeaderList header_list(const HopRequest& request) {
  curl::HeaderList list;
  for (const Header& h : request.headers) curl::append_header(list, h.name, h.value);
  // libcurl's own additions that a page did not ask for: a form type on bodies, and a wait for
  // "100 Continue" before large ones.
  if (request.body && !has_header(request.headers, "content-type")) curl::append_line(list, "Content-Type:");
  if (!has_header(request.headers, "expect")) curl::append_line(list, "Expect:");
  return list;
}

void set_method(CURL* easy, const HopRequest& request) {
  const std::string& m = request.method;
  if (request.body) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->data());
  } else if (m == "POST") {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
  }
  if (m == "HEAD") curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  else if (m == "GET") curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  else if (m != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, m.c_str());
}

void configure(Hop& hop, const HopRequest& request, const curl::HeaderList& headers) {
  CURL* easy = hop.easy;
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);  // each hop is checked here
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &hop);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &hop);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &hop);
  if (request.connect_timeout)
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout->count()));
  set_method(easy, request);
}

// The sentence for a hop that ended without an answer for the page.
std::string hop_failure(const Hop& hop, CURLcode code, const char* error_buffer) {
  if (hop.redirect_invalid) return "the redirect location is not a valid URL";
  if (hop.stalled) return "the server sent nothing for 60 seconds";
  if (hop.too_many_headers) return "the response has more than 500 headers";
  if (code == CURLE_OK) return "the server sent no response";
  return error_buffer[0] ? error_buffer : curl_easy_strerror(code);
}

}  // namespace

std::expected<HopResult, std::string> perform_hop(Exchange& exchange, curl::Driver& driver,
                                                  const HopRequest& request) {
  char error_buffer[CURL_ERROR_SIZE] = {};
  curl::EasySetup setup;
  setup.error_buffer = error_buffer;
  auto easy = curl::make_easy(setup);
  if (!easy) return std::unexpected("out of memory");
  Hop hop(exchange, easy->get());
  hop.head.url = request.url;
  curl::HeaderList headers = header_list(request);
  configure(hop, request, headers);

  auto resume = [&] {
    if (hop.paused && exchange.take_resume()) {
      hop.paused = false;
      hop.last_activity = Clock::now();
      curl_easy_pause(hop.easy, CURLPAUSE_CONT);  // may hand over the kept piece right here
    }
    return !exchange.cancelled();
  };
  auto code = driver.run(hop.easy, resume);
  if (!code) return std::unexpected("the request was cancelled");
  if (hop.redirect) return HopResult{hop.head.status, std::move(hop.redirect)};
  if (*code != CURLE_OK || !hop.published) return std::unexpected(hop_failure(hop, *code, error_buffer));
  return HopResult{hop.head.status, std::nullopt};
}

}  // namespace gantrove::desktop::plugins::http
