/*
 * Provides the connection plumbing of the overlay server: an owning descriptor type, detached
 * named threads, sends that survive partial writes and signals, a graceful close, and a buffered
 * reader that parses an HTTP head under a size limit and a deadline. read_request_head takes whole
 * lines from the reader's fixed buffer. read_some then hands out whatever the head left behind
 * before reading the body straight from the socket. The receive time-out is re-armed before each
 * recv, so no single wait outlasts the deadline.
 */
#include "internal.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>
#include <chrono>
#include <charconv>
#include <limits>
#include <memory>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace gantrove::overlay::detail {

// Self-assignment is skipped, because closing first would close the very descriptor about to be
// taken.
Fd& Fd::operator=(Fd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.release();
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

struct ThreadStart {
  const char* name;
  std::function<void()> body;
};

void* thread_main(void* arg) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
  pthread_setname_np(pthread_self(), start->name);
  start->body();
  return nullptr;
}

}  // namespace

bool spawn_thread(const char* name, std::function<void()> body) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, kThreadStack);
  auto* start = new ThreadStart{name, std::move(body)};
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, &thread_main, start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete start;  // the body (and whatever it owns, such as the socket) is released here
    // pthread_create returns its error instead of setting errno, so the error is copied into errno
    // for callers that report it.
    errno = rc;
    return false;
  }
  return true;
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE that
    // would end the process.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Rewrites the caller's iovec array as it goes. Example: with parts of 10 and 5 bytes and 12 bytes
// sent, the first part is dropped and the second keeps its last 3 bytes. Empty parts are skipped
// by the >= test.
bool send_all(int fd, iovec* parts, int count) {
  while (count > 0) {
    msghdr msg{};
    msg.msg_iov = parts;
    msg.msg_iovlen = static_cast<std::size_t>(count);
    ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    auto left = static_cast<std::size_t>(n);
    while (count > 0 && left >= parts->iov_len) {
      left -= parts->iov_len;
      ++parts;
      --count;
    }
    if (count > 0) {
      parts->iov_base = static_cast<char*>(parts->iov_base) + left;
      parts->iov_len -= left;
    }
  }
  return true;
}

void close_gracefully(Fd fd) {
  constexpr std::size_t kDiscardLimit = 1 << 20;
  constexpr auto kDiscardTime = std::chrono::seconds(2);
  // Shutting the write side tells the peer the response is complete. Draining its unread input
  // before the descriptor closes avoids a reset that could discard the response at the peer, and
  // the drain is capped at 1 MiB or 2 s.
  if (::shutdown(fd.get(), SHUT_WR) != 0) return;
  timeval tv{0, 250 * 1000};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char sink[16384];
  std::size_t discarded = 0;
  auto deadline = std::chrono::steady_clock::now() + kDiscardTime;
  while (discarded < kDiscardLimit && std::chrono::steady_clock::now() < deadline) {
    ssize_t n = ::recv(fd.get(), sink, sizeof sink, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) break;
    discarded += static_cast<std::size_t>(n);
  }
}

bool peer_gone(int fd) {
  // A zero poll time-out makes this a snapshot. POLLRDHUP reports that the peer closed its write
  // side, even while its earlier data is still unread.
  pollfd p{fd, POLLRDHUP, 0};
  int rc = ::poll(&p, 1, 0);
  return rc > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

bool RequestReader::arm_timeout() {
  // The count is rounded up, so a remainder under 1 ms still waits 1 ms. The socket waits for the
  // smaller of kReceiveTimeoutMs and the time left before the deadline.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
  int wait = static_cast<int>(std::min<long long>(kReceiveTimeoutMs, left));
  if (wait <= 0) return false;
  if (wait != armed_ms_) {
    timeval tv{wait / 1000, (wait % 1000) * 1000};
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return false;
    armed_ms_ = wait;
  }
  return true;
}

long RequestReader::receive(char* dst, std::size_t n) {
  for (;;) {
    if (!arm_timeout()) {
      failed_ = true;
      return -1;
    }
    ssize_t got = ::recv(fd_, dst, n, 0);
    if (got < 0 && errno == EINTR) continue;
    // failed_ is sticky: fill and read_some refuse every later read. A return of zero, the peer's
    // orderly close, does not set it.
    if (got < 0) failed_ = true;  // a time-out (EAGAIN) included
    return static_cast<long>(got);
  }
}

bool RequestReader::fill() {
  if (failed_) return false;
  long n = receive(buf_, sizeof buf_);
  if (n < 0) return false;
  pos_ = 0;
  len_ = static_cast<std::size_t>(n);
  return n > 0;
}

RequestReader::Line RequestReader::read_line(std::string& out, std::size_t budget) {
  std::size_t taken = 0;
  for (;;) {
    // At end of stream, fill returns false without failing, so the line gathered so far comes back
    // as Ok. An empty one reads like the blank line that ends a head.
    if (pos_ == len_ && !fill()) return failed_ ? Line::Failed : Line::Ok;
    const char* start = buf_ + pos_;
    std::size_t avail = len_ - pos_;
    const void* lf = std::memchr(start, '\n', avail);
    std::size_t count = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1 : avail;
    // The budget counts bytes, line end included, across buffer refills. Example: a 10-byte budget
    // refuses an 11-byte line even when part of it has already been appended to out.
    if (taken + count > budget) return Line::TooLong;
    out.append(start, count);
    taken += count;
    pos_ += count;
    if (lf) return Line::Ok;
  }
}

long RequestReader::read_some(char* dst, std::size_t n) {
  if (pos_ == len_) {
    if (failed_) return -1;
    // Large reads go straight to the socket; the buffer only serves what the head left behind.
    return receive(dst, n);
  }
  std::size_t count = std::min(n, len_ - pos_);
  std::memcpy(dst, buf_ + pos_, count);
  pos_ += count;
  return static_cast<long>(count);
}

// ---- text rules ----

namespace {

// Splits valid UTF-8 at runs of white space.
std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t i = 0, word_start = std::string_view::npos;
  while (i < s.size()) {
    std::size_t at = i;
    text::Decoded d = text::decode_utf8_at(s, i);
    i += d.size;
    bool ws = text::is_white_space(d.code_point);
    if (ws && word_start != std::string_view::npos) {
      words.push_back(s.substr(word_start, at - word_start));
      word_start = std::string_view::npos;
    } else if (!ws && word_start == std::string_view::npos) {
      word_start = at;
    }
  }
  if (word_start != std::string_view::npos) words.push_back(s.substr(word_start));
  return words;
}

}  // namespace

std::uint64_t parse_content_length(std::string_view value) {
  // An unparsable value becomes the largest uint64 rather than zero, so a garbled length is never
  // taken for an empty body.
  return text::parse_unsigned<std::uint64_t>(value).value_or(std::numeric_limits<std::uint64_t>::max());
}

HeadResult read_request_head(RequestReader& reader, Request& request) {
  std::string line;
  switch (reader.read_line(line, kHeadLimit)) {
    case RequestReader::Line::TooLong: return HeadResult::TooLarge;
    case RequestReader::Line::Failed: return HeadResult::Drop;
    case RequestReader::Line::Ok: break;
  }
  if (!valid_utf8(line)) return HeadResult::Drop;
  // total counts every line with its line end, so the whole head shares one kHeadLimit budget.
  std::size_t total = line.size();
  auto words = split_white_space(line);
  if (!words.empty()) request.method = std::string(words[0]);
  // A request line with only a method targets "/". The query is everything after the first '?', so
  // "/events?x=1" gives path "/events" and query "x=1".
  std::string_view target = words.size() > 1 ? words[1] : std::string_view("/");
  if (auto q = target.find('?'); q != std::string_view::npos) {
    request.path = std::string(target.substr(0, q));
    request.query = std::string(target.substr(q + 1));
  } else {
    request.path = std::string(target);
  }

  for (;;) {
    line.clear();
    switch (reader.read_line(line, kHeadLimit - total)) {
      case RequestReader::Line::TooLong: return HeadResult::TooLarge;
      case RequestReader::Line::Failed: return HeadResult::Drop;
      case RequestReader::Line::Ok: break;
    }
    if (!valid_utf8(line)) return HeadResult::Drop;
    total += line.size();
    if (line.empty() || line == "\n" || line == "\r\n") return HeadResult::Ok;
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = ascii_lower(trim_white_space(std::string_view(line).substr(0, colon)));
    if (name.empty()) continue;
    std::string_view value = trim_white_space(std::string_view(line).substr(colon + 1));
    // A later header of the same name overwrites an earlier one. Origin keeps its case, while Host
    // and Content-Type are lowercased for exact comparison.
    if (name == "origin") request.origin = std::string(value);
    else if (name == "host") request.host = ascii_lower(value);
    else if (name == "content-type") request.content_type = ascii_lower(value);
    else if (name == "content-length") request.content_length = parse_content_length(value);
  }
}

std::string plain_head(std::string_view status, std::string_view content_type, std::uint64_t length) {
  std::string head;
  head.reserve(192);
  head.append("HTTP/1.1 ").append(status).append("\r\n");
  head.append("Content-Type: ").append(content_type).append("\r\n");
  head.append("Content-Length: ").append(std::to_string(length)).append("\r\n");
  head.append("Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n");
  return head;
}

void write_http_response(Fd fd, std::string_view status, std::string_view content_type,
                         std::string_view body) {
  std::string head = plain_head(status, content_type, body.size());
  iovec parts[2] = {{head.data(), head.size()}, {const_cast<char*>(body.data()), body.size()}};
  // Only a complete send is followed by the graceful close; on failure the Fd destructor closes
  // the socket at once. An empty body sends the head alone.
  if (send_all(fd.get(), parts, body.empty() ? 1 : 2)) close_gracefully(std::move(fd));
}

}  // namespace gantrove::overlay::detail
