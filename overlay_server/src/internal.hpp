// Pieces shared by the server's source files: socket helpers, the request reader and the routes.
#pragma once

#include "common/text.hpp"
#include "overlay_server/server.hpp"
#include "overlay_server/state.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/uio.h>
#include <vector>

namespace gantrove::overlay::detail {

inline constexpr std::size_t kThreadStack = 2 * 1024 * 1024;
inline constexpr int kReceiveTimeoutMs = 5000;
inline constexpr int kSendTimeoutMs = 30000;
inline constexpr std::size_t kHeadLimit = 65536;
inline constexpr std::size_t kReaderBuffer = 8192;
inline constexpr std::size_t kPiece = 65536;

using Clock = std::chrono::steady_clock;

// Up to a bound of things held at once, counted from any thread.
class Slots {
 public:
  explicit Slots(std::size_t bound) : bound_(bound) {}
  Slots(const Slots&) = delete;
  Slots& operator=(const Slots&) = delete;

  // Takes one; false when all are held.
  bool take() {
    std::size_t held = held_.load();
    do {
      if (held >= bound_) return false;
    } while (!held_.compare_exchange_weak(held, held + 1));
    return true;
  }
  void give_back() { held_.fetch_sub(1); }

 private:
  const std::size_t bound_;
  std::atomic<std::size_t> held_{0};
};

// One slot, taken if one was free, given back when this goes.
class SlotHold {
 public:
  explicit SlotHold(Slots& slots) : slots_(slots.take() ? &slots : nullptr) {}
  SlotHold(const SlotHold&) = delete;
  SlotHold& operator=(const SlotHold&) = delete;
  ~SlotHold() {
    if (slots_) slots_->give_back();
  }
  explicit operator bool() const { return slots_ != nullptr; }

 private:
  Slots* slots_;
};

// What every connection of one server needs to know besides the shared state.
struct ServerSettings {
  std::uint16_t port = 0;  // the bound port, which the Host header must name
  std::vector<std::string> upload_origins;
  ClientPace pace;
  // The connections and event streams held now, under the server's bounds.
  std::shared_ptr<Slots> connections;
  std::shared_ptr<Slots> streams;
};

// Owns one descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Starts a detached thread with a 2 MiB stack and the given short name. False when it could not
// be started (errno is left set).
bool spawn_thread(const char* name, std::function<void()> body);

// Writes every byte (MSG_NOSIGNAL, retrying interrupted writes). False on any failure.
bool send_all(int fd, std::string_view data);
bool send_all(int fd, iovec* parts, int count);

// Ends a connection whose reply has been written: shuts down writing, discards a bounded amount
// of unread input so the client reads the reply rather than a reset, then closes.
void close_gracefully(Fd fd);

// True when the peer has closed or reset the connection (checked without waiting).
bool peer_gone(int fd);

// A buffered reader of 8,192 bytes over the socket. Each read waits at most the receive
// time-out, and never past the deadline (none until one is set): the socket's receive time-out
// is shortened as the deadline nears.
class RequestReader {
 public:
  explicit RequestReader(int fd) : fd_(fd) {}

  void set_deadline(Clock::time_point deadline) { deadline_ = deadline; }

  enum class Line { Ok, TooLong, Failed };
  // Reads up to and including the next LF (or to the end of the stream), appending to `out`.
  // TooLong as soon as the line would pass `budget` bytes.
  Line read_line(std::string& out, std::size_t budget);

  // Reads up to `n` bytes, buffered ones first. 0 at the end of the stream, -1 on failure.
  long read_some(char* dst, std::size_t n);

 private:
  bool fill();  // false at the end of the stream or on failure (failed_ set)
  bool arm_timeout();  // false when the deadline has passed
  long receive(char* dst, std::size_t n);  // one read from the socket, as recv; failed_ set on failure
  int fd_;
  Clock::time_point deadline_ = Clock::time_point::max();
  int armed_ms_ = -1;  // the receive time-out set on the socket, once set
  char buf_[kReaderBuffer];
  std::size_t pos_ = 0, len_ = 0;
  bool failed_ = false;
};

struct Request {
  std::string method;
  std::string path = "/";
  std::string query;
  std::string origin;
  std::string host;  // lower case
  std::string content_type;
  std::uint64_t content_length = 0;
};

enum class HeadResult { Ok, TooLarge, Drop };
HeadResult read_request_head(RequestReader& reader, Request& request);

// Text helpers following the request rules.
using text::ascii_lower;
using text::trim_white_space;  // Unicode White_Space
using text::valid_utf8;
std::uint64_t parse_content_length(std::string_view value);

// Writes one complete plain reply, then closes the connection.
void write_http_response(Fd fd, std::string_view status, std::string_view content_type,
                         std::string_view body);
std::string plain_head(std::string_view status, std::string_view content_type, std::uint64_t length);

// Routes.
// Answers "503 Service Unavailable" when every stream slot is held.
void serve_events(Fd fd, const std::string& query, const OverlayServerHandle& state, Slots& streams);
void serve_upload(Fd fd, RequestReader& reader, const Request& request, const ServerSettings& settings,
                  const OverlayServerHandle& state);
void serve_download(Fd fd, const Request& request, const OverlayServerHandle& state);

// The parsed stream query.
struct StreamQuery {
  std::optional<std::string> overlay_id;
  bool has_screen = false;
  std::uint8_t screen = 0;
  bool preview = false;
};
StreamQuery parse_stream_query(std::string_view query);

// The fixed pages.
std::string_view overlay_page();
std::string_view sound_output_page();

}  // namespace gantrove::overlay::detail
