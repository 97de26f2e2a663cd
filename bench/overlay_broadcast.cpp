// Latency of "publish_overlay_event" until the last of N event streams has the event, for
// N = 10, 100, 1,000, and the publish call's own time; against writing the same bytes to N
// loopback sockets directly, measured in the same run.
#include "app/commands.hpp"
#include "client.hpp"
#include "support.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace gantrove;
using namespace gantrove::overlay::testing;
using desktop::Json;
using Clock = std::chrono::steady_clock;

namespace {

// The benchmark cannot go on without its connections.
int connect_loopback(std::uint16_t port) {
  // connect_to's result counts as a failure only when negative. perror then prints the errno text
  // and the process exits with status 1, so this function returns only a connected descriptor.
  int fd = connect_to(port);
  if (fd < 0) {
    std::perror("connect");
    std::exit(1);
  }
  return fd;
}

// Reads N streams on one thread; records when the last of them has received each numbered event.
class LastArrival {
 public:
  // Each stream gets its own pending buffer and its own count of bytes to discard. arrived_ and
  // last_ hold one slot per event number, so every seq later passed to wait() must lie in [0,
  // events).
  LastArrival(const std::vector<int>& fds, std::size_t skip_bytes, int events)
      : fds_(fds), pending_(fds.size()), skip_(fds.size(), skip_bytes), arrived_(events), last_(events) {
    // One epoll set watches every stream. Each registration stores the stream's index in data.u64,
    // and run() uses that index to find the descriptor, pending buffer and skip count.
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    for (std::size_t i = 0; i < fds.size(); ++i) {
      ::fcntl(fds[i], F_SETFL, ::fcntl(fds[i], F_GETFL) | O_NONBLOCK);
      epoll_event ev{};
      // EPOLLIN without EPOLLET is level-triggered, so a socket that still holds data is reported
      // again by the next epoll_wait.
      ev.events = EPOLLIN;
      ev.data.u64 = i;
      ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fds[i], &ev);
    }
    // Every counter is zeroed before the reader thread starts, so the counts do not depend on how
    // the atomics were constructed.
    for (auto& a : arrived_) a = 0;
    // The thread starts last, after every member it reads has been set up.
    thread_ = std::thread([this] { run(); });
  }
  ~LastArrival() {
    // run() checks stop_ once per epoll_wait, which waits at most 20 ms, so the join returns soon
    // after. The stream descriptors are left for the caller to close.
    stop_ = true;
    thread_.join();
    ::close(epoll_);
  }
  // Waits (at most 10 s) until every stream has event `seq`; its time, or nothing.
  std::optional<Clock::time_point> wait(int seq) {
    // This waits by spinning with yield instead of sleeping, so the full count is seen at once.
    // The acquire load pairs with the reader's release increment, which makes last_[seq] visible
    // here, since it was written before that increment.
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (arrived_[seq].load(std::memory_order_acquire) < fds_.size()) {
      if (Clock::now() > deadline) return std::nullopt;
      std::this_thread::yield();
    }
    return last_[seq];
  }

 private:
  void run() {
    epoll_event events[512];
    char buf[65536];
    while (!stop_) {
      // The 20 ms timeout makes stop_ get rechecked even when no data arrives. When epoll_wait
      // times out or fails, n is 0 or -1 and the loop body does not run.
      int n = ::epoll_wait(epoll_, events, 512, 20);
      for (int k = 0; k < n; ++k) {
        std::size_t i = events[k].data.u64;
        for (;;) {
          ssize_t got = ::recv(fds_[i], buf, sizeof buf, 0);
          // A return of 0 (peer closed) or -1 (no more data, or an error) ends the draining of
          // this stream for now.
          if (got <= 0) break;
          std::string_view data(buf, static_cast<std::size_t>(got));
          // The skip count carries over between reads. With a skip of 200 and reads of 150 and 100
          // bytes, the first read is dropped whole (50 left to skip), and the second drops 50 and
          // keeps 50.
          std::size_t drop = std::min(skip_[i], data.size());
          skip_[i] -= drop;
          pending_[i].append(data.substr(drop));
        }
        // One timestamp, taken after the socket is drained, is used for every message parsed from
        // this batch.
        auto now = Clock::now();
        std::string& p = pending_[i];
        std::size_t start = 0;
        // A message ends at a blank line ("\n\n"). Only complete messages are parsed, and a
        // partial tail stays in the buffer until later reads finish it.
        for (std::size_t end; (end = p.find("\n\n", start)) != std::string::npos; start = end + 2) {
          auto at = p.find("\"seq\":", start);
          // A message without a "seq" key is skipped, and so is one whose key is found only in a
          // later message.
          if (at == std::string::npos || at > end) continue;
          int seq = -1;
          // The 6 skips the text "seq":. from_chars reads digits up to the first non-digit, such
          // as the following comma. If no number is found, seq stays -1 and the message is
          // skipped.
          std::from_chars(p.data() + at + 6, p.data() + end, seq);
          if (seq < 0 || seq >= static_cast<int>(arrived_.size())) continue;
          // The stream whose arrival brings the count to the stream count is the last one, and its
          // time is stored before the release increment. With 3 streams, the third arrival sees
          // count 2, and 2 + 1 == 3, so it records the time. Only this thread writes the counters,
          // so a relaxed load is enough.
          if (arrived_[seq].load(std::memory_order_relaxed) + 1 == fds_.size()) last_[seq] = now;
          arrived_[seq].fetch_add(1, std::memory_order_release);
        }
        // The parsed prefix is dropped, and any unfinished message stays at the front of the
        // buffer.
        p.erase(0, start);
      }
    }
  }

  std::vector<int> fds_;
  // Per-stream bytes that do not yet end in a blank line.
  std::vector<std::string> pending_;
  // Per-stream number of bytes still to discard before parsing starts.
  std::vector<std::size_t> skip_;
  // How many streams have delivered each event number.
  std::vector<std::atomic<std::size_t>> arrived_;
  // When the last stream delivered each event; a slot is valid only once its count equals the
  // stream count.
  std::vector<Clock::time_point> last_;
  int epoll_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

Json event_of(int seq) {
  // Only "seq" differs between events, so every event has the same size apart from its number. The
  // reader matches arrivals to events by that key.
  return Json{{"type", "gift"},         {"id", "1765650000000"}, {"username", "viewer_name"},
              {"nickname", "Viewer"},   {"giftId", "5655"},      {"giftName", "Rose"},
              {"quantity", 5},          {"seq", seq},            {"eventLabel", "Rose × 5"},
              {"timestamp", 1765650000000}, {"test", false}};
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  // The index is p·(size−1) rounded to the nearest whole number. With 1000 values and p 0.99:
  // 0.99·999 + 0.5 = 989.51, so element 989 is used.
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5))];
}

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

struct Figures {
  // Both are in microseconds. latency runs from just before the call to the last stream's arrival;
  // call is the call's own duration.
  std::vector<double> latency, call;
};

// Events are published one at a time, and each must reach every stream before the next is sent, so
// the latencies never overlap.
Figures run_server(int n, int events) {
  TestServer server;
  app::testing::FakeApp app;
  app.states().manage(server.state);

  std::vector<int> fds;
  for (int i = 0; i < n; ++i) {
    int fd = connect_loopback(server.port);
    send_text(fd, stream_request(server.port, "overlay=o" + std::to_string(i)));
    fds.push_back(fd);
  }
  while (server.client_count() < static_cast<std::size_t>(n)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Head (143 bytes) and the first message are skipped by the reader.
  const std::size_t skip = 143 + std::string("data: {\"enabled\":false,\"type\":\"soundOutputEnabled\"}\n\n").size();
  LastArrival reader(fds, skip, events);

  Figures f;
  for (int seq = 0; seq < events; ++seq) {
    desktop::Invocation inv;
    inv.command = "publish_overlay_event";
    inv.args = Json{{"event", event_of(seq)}};
    inv.app = &app;
    bool ok = false;
    // The responder records whether the command resolved. The check after reader.wait uses that
    // flag, and any failure ends the run.
    inv.responder = std::make_shared<desktop::Responder>([&](bool resolved, Json) { ok = resolved; });
    // start is taken before the call, so the latency includes the call's own time.
    auto start = Clock::now();
    app::invoke_handler(inv);
    auto returned = Clock::now();
    auto last = reader.wait(seq);
    if (!ok || !last) {
      std::fprintf(stderr, "event %d was not delivered to all %d streams\n", seq, n);
      std::exit(1);
    }
    f.call.push_back(micros(returned - start));
    // Both figures are measured from the same start time.
    f.latency.push_back(micros(*last - start));
  }
  for (int fd : fds) ::close(fd);
  return f;
}

// This is the baseline: the same event text, framed as a stream message, written in a loop to n
// accepted loopback sockets with no server code in between.
Figures run_direct(int n, int events) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // sin_port stays zero, so the kernel picks a free port; getsockname reads it back into addr.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listener, 1024);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::vector<int> clients, servers;
  // Each connect is matched by an accept right away. A backlog of 1024 is enough for the largest n
  // of 1000.
  for (int i = 0; i < n; ++i) {
    clients.push_back(connect_loopback(ntohs(addr.sin_port)));
    servers.push_back(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
  }
  ::close(listener);
  // These streams carry no response head or opening message, so nothing is skipped.
  LastArrival reader(clients, 0, events);

  Figures f;
  for (int seq = 0; seq < events; ++seq) {
    auto start = Clock::now();
    // The JSON is serialized inside the timed span, once per event, and the same frame is sent to
    // every socket.
    std::string frame = "data: " + event_of(seq).dump() + "\n\n";
    for (int fd : servers) send_text(fd, frame);
    auto returned = Clock::now();
    auto last = reader.wait(seq);
    if (!last) {
      std::fprintf(stderr, "direct write %d did not arrive\n", seq);
      std::exit(1);
    }
    f.call.push_back(micros(returned - start));
    f.latency.push_back(micros(*last - start));
  }
  for (int fd : clients) ::close(fd);
  for (int fd : servers) ::close(fd);
  return f;
}

}  // namespace

int main() {
  (void)overlay::raise_open_file_limit();

  // This prints the serialized size of one event, which is the payload size behind every figure.
  std::printf("event text: %zu bytes\n", event_of(0).dump().size());
  std::printf("%6s  %-38s  %-38s  %s\n", "N", "publish -> last client, us (p50 / p99)",
              "direct writes -> last client (p50 / p99)", "ratio p50 / p99");
  for (int n : {10, 100, 1000}) {
    // With 1000 streams only 300 events are published, against 1000 for the smaller counts.
    int events = n >= 1000 ? 300 : 1000;
    Figures server = run_server(n, events);
    Figures direct = run_direct(n, events);
    // A ratio above 1 means delivery through the server was slower than the direct writes.
    double s50 = percentile(server.latency, 0.5), s99 = percentile(server.latency, 0.99);
    double d50 = percentile(direct.latency, 0.5), d99 = percentile(direct.latency, 0.99);
    std::printf("%6d  %10.1f / %-25.1f  %10.1f / %-25.1f  %.2f / %.2f\n", n, s50, s99, d50, d99, s50 / d50, s99 / d99);
    std::printf("%6s  publish call alone: %.1f / %.1f us;  direct write loop alone: %.1f / %.1f us\n", "",
                percentile(server.call, 0.5), percentile(server.call, 0.99), percentile(direct.call, 0.5),
                percentile(direct.call, 0.99));
  }
  return 0;
}
