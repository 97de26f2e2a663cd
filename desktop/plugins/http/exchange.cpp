/*
 * Drives one page request from send to the last piece of its body. send starts a detached thread
 * that runs run(), which performs one hop at a time and follows at most ten redirects, each
 * checked against the scope. That thread calls back publish_head, offer_body and take_resume,
 * while send, read and cancel come from the page's side. All shared state is kept under mutex_,
 * and most paths move a waiting Responder out under the lock and answer it after releasing it.
 * Body bytes collect in buffered_ until about 1 MiB; after that offer_body refuses further bytes
 * so the hop pauses, and a later read asks for a resume and wakes the driver.
 */
#include "exchange.hpp"

#include "../support/base64.hpp"
#include "common/url.hpp"
#include "desktop/origin.hpp"
#include "hop.hpp"

#include <pthread.h>
#include <strings.h>

#include <thread>

namespace gantrove::desktop::plugins::http {
namespace {

// run counts hops from 0 and fails when hop 10 still answers with a redirect. So the first request
// plus ten redirects are allowed, and an eleventh redirect is refused.
constexpr int kMaxRedirects = 10;
// Body bytes held for the page before the transfer waits for it to read.
constexpr std::size_t kBufferedBytes = 1024 * 1024;

// The lengths are compared first, so strncasecmp over name.size() compares whole names only:
// "cookie" never matches "cookies".
bool named(const Header& h, std::string_view name) {
  return h.name.size() == name.size() && strncasecmp(h.name.c_str(), name.data(), name.size()) == 0;
}

// How a redirect changes the next request (as browsers do): 303 turns everything but HEAD into
// a GET, 301 and 302 turn a POST into a GET; a GET sends no body nor the headers that describe one.
void redirect_method(long status, std::string& method, std::optional<std::string>& body,
                     std::vector<Header>& headers) {
  // Examples: 303 after PUT becomes GET, 303 after HEAD stays HEAD, 301 after POST becomes GET,
  // 302 after PUT stays PUT with its body.
  const bool to_get = (status == 303 && method != "GET" && method != "HEAD") ||
                      ((status == 301 || status == 302) && method == "POST");
  if (!to_get) return;
  method = "GET";
  body.reset();
  std::erase_if(headers, [](const Header& h) {
    return named(h, "content-type") || named(h, "content-length") || named(h, "content-encoding") ||
           named(h, "content-language") || named(h, "content-location");
  });
}

}  // namespace

Exchange::Exchange(std::uint32_t rid, Request request, ScopeCheck in_scope)
    : rid_(rid), request_(std::move(request)), in_scope_(std::move(in_scope)) {}

// Only the first send of a live request starts a transfer. Its answer becomes head_waiter_, which
// publish_head resolves or fail or cancel rejects.
void Exchange::send(std::shared_ptr<Responder> answer) {
  {
    std::lock_guard g(mutex_);
    touched_ = Clock::now();
    if (sent_ || over_) {
      answer->reject(over_ ? "the request was cancelled" : "the request was already sent");
      return;
    }
    sent_ = true;
    head_waiter_ = std::move(answer);
  }
  try {
    // The thread holds a shared_ptr to this object, so the Exchange outlives the plugin's table
    // entry until run returns. This needs the object to be owned by a shared_ptr, as make_shared
    // in the plugin does.
    std::thread([self = shared_from_this()] {
      pthread_setname_np(pthread_self(), "gantrove-http");
      self->run();
    }).detach();
  } catch (const std::system_error& e) {
    // If the thread cannot be created, fail rejects the head_waiter_ stored just above.
    fail(std::string("the request could not start: ") + e.what());
  }
}

void Exchange::run() {
  // These are copies because redirects rewrite the URL, method, headers and body, while request_
  // stays as the page sent it.
  std::string url = request_.url;
  std::string method = request_.method;
  std::vector<Header> headers = request_.headers;
  std::optional<std::string> body = request_.body;
  const auto first_origin = origin_of(url);
  for (int hop = 0;; ++hop) {
    auto result = perform_hop(*this, driver_,
                              HopRequest{url, method, headers, body, request_.connect_timeout});
    if (!result) return fail(std::move(result.error()));
    // A hop without a redirect has already streamed the whole body through offer_body, so only the
    // end is left to report.
    if (!result->redirect) return finish();
    if (hop == kMaxRedirects) return fail("too many redirects (more than 10)");
    const std::string& next = *result->redirect;
    auto parsed = parse_url(next);
    // Every redirect target must parse and pass the same scope check as the first URL. Otherwise
    // the request fails with the refusal text.
    if (!parsed || !in_scope_(next)) return fail(refused_url(next));
    url = parsed->href();
    // Credentials meant for one origin never travel to another, not even back again later.
    if (origin_of(url) != first_origin)
      std::erase_if(headers, [](const Header& h) { return named(h, "authorization") || named(h, "cookie"); });
    // The credential headers are stripped before the method change, and the stripped headers stay
    // stripped for all later hops.
    redirect_method(result->status, method, body, headers);
  }
}

void Exchange::publish_head(Head head) {
  std::shared_ptr<Responder> waiter;
  {
    std::lock_guard g(mutex_);
    // head_ready_ is set even when no waiter is left, for example after a cancel, because read
    // checks it before serving body pieces.
    head_ready_ = true;
    waiter = std::move(head_waiter_);
  }
  if (!waiter) return;
  Json headers = Json::array();
  // Headers go out as [name, value] pairs in the order received, with duplicates kept.
  for (auto& h : head.headers) headers.push_back(Json::array({std::move(h.name), std::move(h.value)}));
  waiter->resolve(Json{{"status", head.status},
                       {"statusText", std::move(head.reason)},
                       {"url", std::move(head.url)},
                       {"headers", std::move(headers)},
                       {"rid", rid_}});
}

bool Exchange::offer_body(std::string_view data) {
  std::shared_ptr<Responder> reader;
  std::string piece_data;
  {
    std::lock_guard g(mutex_);
    // The limit is tested before the append, so one piece may push the buffer past it. For
    // example, 1,048,000 bytes buffered plus a 16,384-byte piece are accepted. Returning false
    // sets paused_, and the hop answers curl with a pause.
    if (buffered_.size() >= kBufferedBytes) {
      paused_ = true;
      return false;
    }
    buffered_.append(data);
    if (!reader_) return true;
    reader = std::move(reader_);
    // A waiting reader takes everything buffered so far, and the buffer starts empty again.
    piece_data.swap(buffered_);
  }
  reader->resolve(piece(std::move(piece_data), false));
  return true;
}

bool Exchange::take_resume() {
  std::lock_guard g(mutex_);
  // resume_ is only set by read while paused_ is true. Taking it clears both flags, so each pause
  // is resumed once.
  if (!resume_) return false;
  resume_ = paused_ = false;
  return true;
}

bool Exchange::cancelled() const {
  std::lock_guard g(mutex_);
  return cancelled_;
}

void Exchange::read(std::shared_ptr<Responder> answer) {
  std::unique_lock g(mutex_);
  touched_ = Clock::now();
  std::optional<std::string> refusal;
  // The order matters. A cancel wins over everything, and a failure is only reported once the
  // buffered bytes have been read, so data that arrived before the failure still reaches the page.
  // Only one read may wait at a time.
  if (cancelled_) {
    refusal = "the request was cancelled";
  } else if (failure_ && buffered_.empty()) {
    refusal = *failure_;
    over_ = true;
  } else if (!head_ready_) {
    refusal = "the response has not arrived; send the request first";
  } else if (reader_) {
    refusal = "a read of this body is already waiting";
  } else if (buffered_.empty() && !body_done_) {
    reader_ = std::move(answer);
    return;
  }
  if (refusal) {
    g.unlock();
    answer->reject(*refusal);
    return;
  }
  std::string data;
  // The whole buffer is handed over in one piece. If the body has finished, this piece carries
  // done and the request counts as over.
  data.swap(buffered_);
  const bool done = body_done_;
  over_ = over_ || done;
  // A paused transfer is asked to go on once the page has drained the buffer. The driver is woken
  // outside the lock.
  const bool resume = resume_ = paused_;
  g.unlock();
  if (resume) driver_.wake();
  answer->resolve(piece(std::move(data), done));
}

void Exchange::finish() {
  std::shared_ptr<Responder> reader;
  std::string data;
  {
    std::lock_guard g(mutex_);
    body_done_ = true;
    // With no waiting reader, body_done_ makes the next read return the rest of the buffer with
    // done set.
    if (!reader_) return;
    reader = std::move(reader_);
    data.swap(buffered_);
    over_ = true;
  }
  reader->resolve(piece(std::move(data), true));
}

void Exchange::fail(std::string message) {
  std::shared_ptr<Responder> head_waiter, reader;
  {
    std::lock_guard g(mutex_);
    // After a cancel, a failure is dropped. Otherwise failure_ is kept so later reads reject with
    // it once the buffer is empty.
    if (cancelled_) return;
    failure_ = message;
    head_waiter = std::move(head_waiter_);
    reader = std::move(reader_);
    // over_ is set here only when a waiting call receives the failure. Otherwise read sets it when
    // it reports the failure.
    over_ = over_ || head_waiter || reader;
  }
  if (head_waiter) head_waiter->reject(message);
  if (reader) reader->reject(message);
}

void Exchange::cancel() {
  std::shared_ptr<Responder> head_waiter, reader;
  {
    std::lock_guard g(mutex_);
    touched_ = Clock::now();
    cancelled_ = over_ = true;
    // Buffered bytes are dropped, so nothing more reaches the page after a cancel.
    buffered_.clear();
    head_waiter = std::move(head_waiter_);
    reader = std::move(reader_);
  }
  driver_.stop();
  if (head_waiter) head_waiter->reject("the request was cancelled");
  if (reader) reader->reject("the request was cancelled");
}

bool Exchange::over() const {
  std::lock_guard g(mutex_);
  return over_;
}

Exchange::Clock::time_point Exchange::last_touched() const {
  std::lock_guard g(mutex_);
  return touched_;
}

Json Exchange::piece(std::string data, bool done) {
  // A piece is a JSON object holding the bytes in base64 and whether this is the last one.
  return Json{{"data", base64_encode(data)}, {"done", done}};
}

}  // namespace gantrove::desktop::plugins::http
