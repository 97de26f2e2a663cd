// Load and reliability of the local overlay server with the publish command, over loopback.
// Every wait is bounded; the whole suite ends by itself in a few minutes at most.
#include "app/overlay_event.hpp"
#include "client.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <fcntl.h>
#include <fstream>
#include <sys/epoll.h>

using namespace gantrove;
using namespace gantrove::overlay::testing;
using desktop::Json;

namespace {

using Clock = std::chrono::steady_clock;

void raise_descriptor_limit() { (void)overlay::raise_open_file_limit(); }

std::size_t count_entries(const char* dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}
std::size_t thread_count() { return count_entries("/proc/self/task"); }
std::size_t descriptor_count() { return count_entries("/proc/self/fd"); }

std::size_t resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6));
  return 0;
}

template <class Done>
bool wait_until(Done done, std::chrono::seconds limit) {
  auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

int open_stream(std::uint16_t port, const std::string& query, int receive_buffer = 0) {
  int fd = connect_to(port, receive_buffer);
  if (fd >= 0) send_text(fd, stream_request(port, query));
  return fd;
}

// Reads many streams on one thread and checks that each sees the numbered events in order.
class StreamReader {
 public:
  explicit StreamReader(const std::vector<int>& fds) : streams_(fds.size()) {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    for (std::size_t i = 0; i < fds.size(); ++i) {
      streams_[i].fd = fds[i];
      ::fcntl(fds[i], F_SETFL, ::fcntl(fds[i], F_GETFL) | O_NONBLOCK);
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.u64 = i;
      ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fds[i], &ev);
    }
    thread_ = std::thread([this] { run(); });
  }
  ~StreamReader() {
    stop_ = true;
    thread_.join();
    ::close(epoll_);
  }

  // The lowest count of events received in order by any stream.
  long min_received() const {
    long low = std::numeric_limits<long>::max();
    for (const auto& s : streams_) low = std::min(low, s.next.load());
    return low;
  }
  long faults() const { return faults_.load(); }

 private:
  struct Stream {
    int fd = -1;
    std::string pending;
    bool head_seen = false;
    std::atomic<long> next{0};
  };

  void run() {
    epoll_event events[256];
    char buf[65536];
    while (!stop_) {
      int n = ::epoll_wait(epoll_, events, 256, 50);
      for (int k = 0; k < n; ++k) {
        Stream& s = streams_[events[k].data.u64];
        for (;;) {
          ssize_t got = ::recv(s.fd, buf, sizeof buf, 0);
          if (got <= 0) break;
          s.pending.append(buf, static_cast<std::size_t>(got));
        }
        consume(s);
      }
    }
  }

  void consume(Stream& s) {
    if (!s.head_seen) {
      if (s.pending.size() < 143) return;
      s.pending.erase(0, 143);
      s.head_seen = true;
    }
    std::size_t start = 0;
    for (;;) {
      std::size_t end = s.pending.find("\n\n", start);
      if (end == std::string::npos) break;
      std::string_view frame(s.pending.data() + start, end - start);
      start = end + 2;
      auto at = frame.find("\"seq\":");
      if (at == std::string_view::npos) continue;  // first message, probes
      long seq = -1;
      std::from_chars(frame.data() + at + 6, frame.data() + frame.size(), seq);
      if (seq != s.next.load()) ++faults_;
      s.next.store(seq + 1);
    }
    s.pending.erase(0, start);
  }

  std::vector<Stream> streams_;
  int epoll_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<long> faults_{0};
};

Json numbered_event(long seq, std::size_t pad) {
  return Json{{"type", "like"}, {"seq", seq}, {"pad", std::string(pad, 'p')}};
}

}  // namespace

TEST(OverlayLoad, ThousandStreamsGetEveryPacedEventInOrderWhileAStalledPageLosesOnlyItsOwn) {
  raise_descriptor_limit();
  TestServer server;
  ASSERT_NE(server.port, 0);
  constexpr int kStreams = 1000;
  constexpr long kEvents = 1000;

  // A page that never reads, with a tiny receive window; large events sent to it alone first
  // fill its socket buffers and its queue, so it is stalled for what follows.
  int stalled = open_stream(server.port, "overlay=stalled", 4096);
  ASSERT_GE(stalled, 0);
  ASSERT_TRUE(wait_until([&] { return server.client_count() == 1; }, std::chrono::seconds(60)));
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(app::broadcast_overlay_event(*server.state, numbered_event(-1, 8000)));

  std::vector<int> fds;
  for (int i = 0; i < kStreams; ++i) {
    int fd = open_stream(server.port, "overlay=o" + std::to_string(i));
    ASSERT_GE(fd, 0) << "stream " << i;
    fds.push_back(fd);
  }
  ASSERT_TRUE(wait_until([&] { return server.client_count() == kStreams + 1; }, std::chrono::seconds(60)));

  StreamReader reader(fds);
  auto slowest = std::chrono::nanoseconds::zero();
  for (long seq = 0; seq < kEvents; ++seq) {
    // Keep at most 48 events in flight per page, below the 64 slots of a queue.
    if (seq % 16 == 0) {
      ASSERT_TRUE(wait_until([&] { return reader.min_received() >= seq - 32; }, std::chrono::seconds(60)))
          << "stuck at " << seq;
    }
    auto start = Clock::now();
    auto count = app::broadcast_overlay_event(*server.state, numbered_event(seq, 100));
    slowest = std::max(slowest, Clock::now() - start);
    ASSERT_TRUE(count.has_value()) << count.error();
    EXPECT_GE(*count, static_cast<std::uint64_t>(kStreams));
  }
  ASSERT_TRUE(wait_until([&] { return reader.min_received() == kEvents; }, std::chrono::seconds(60)));
  EXPECT_EQ(reader.faults(), 0);
  std::printf("slowest publish to %d streams: %.3f ms\n", kStreams + 1,
              std::chrono::duration<double, std::milli>(slowest).count());

  // The stalled page, read only now: what it got is in order, and it missed events.
  std::string got = read_from(stalled, std::string::npos, std::chrono::milliseconds(500));
  long last = -1, received = 0;
  for (std::size_t at = got.find("\"seq\":"); at != std::string::npos; at = got.find("\"seq\":", at + 1)) {
    long seq = std::stol(got.substr(at + 6, 8));
    if (seq < 0) continue;  // the filling events
    EXPECT_GT(seq, last);
    last = seq;
    ++received;
  }
  std::printf("the stalled page received %ld of %ld events\n", received, kEvents);
  EXPECT_LT(received, kEvents);
  ::close(stalled);
  for (int fd : fds) ::close(fd);
}

TEST(OverlayLoad, AStalledPageLosesOnlyItsOwnEvents) {
  TestServer server;
  int reading = open_stream(server.port, "");
  int stalled = open_stream(server.port, "", 4096);
  ASSERT_TRUE(wait_until([&] { return server.client_count() == 2; }, std::chrono::seconds(60)));
  StreamReader reader({reading});
  constexpr long kEvents = 2000;
  std::uint64_t counted = 0;
  for (long seq = 0; seq < kEvents; ++seq) {
    if (seq % 16 == 0) {
      ASSERT_TRUE(wait_until([&] { return reader.min_received() >= seq - 32; }, std::chrono::seconds(60)));
    }
    Json event = numbered_event(seq, 8000);
    auto count = app::broadcast_overlay_event(*server.state, event);
    ASSERT_TRUE(count.has_value());
    counted += *count;
  }
  ASSERT_TRUE(wait_until([&] { return reader.min_received() == kEvents; }, std::chrono::seconds(60)));
  EXPECT_EQ(reader.faults(), 0);
  EXPECT_LT(counted, 2u * kEvents);  // the stalled page's full queue was not counted

  std::string got = read_from(stalled, std::string::npos, std::chrono::milliseconds(500));
  long last = -1, received = 0;
  for (std::size_t at = got.find("\"seq\":"); at != std::string::npos; at = got.find("\"seq\":", at + 1)) {
    long seq = std::stol(got.substr(at + 6, 8));
    EXPECT_GT(seq, last);
    last = seq;
    ++received;
  }
  EXPECT_GT(received, 0);
  EXPECT_LT(received, kEvents);
  ::close(stalled);
  ::close(reading);
}

TEST(OverlayLoad, DepartedPagesRemoveTheirEntriesAndReleaseTheirThreads) {
  raise_descriptor_limit();
  TestServer server;
  app::testing::FakeApp app;
  app.states().manage(server.state);
  // Streams of earlier tests end within a few seconds; take the baseline once the count is steady.
  std::size_t threads = 0, descriptors = 0;
  int steady = 0;
  for (int i = 0; i < 60 && steady < 6; ++i) {
    std::size_t t = thread_count(), d = descriptor_count();
    steady = (t == threads && d == descriptors) ? steady + 1 : 0;
    threads = t;
    descriptors = d;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }

  std::vector<int> fds;
  for (int i = 0; i < 200; ++i) fds.push_back(open_stream(server.port, "screen=" + std::to_string(i % 10 + 1)));
  ASSERT_TRUE(wait_until([&] { return server.client_count() == 200; }, std::chrono::seconds(60)));
  auto screens = app::testing::call(app, "active_screens");
  EXPECT_EQ(screens.value, Json({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

  for (int fd : fds) ::close(fd);
  // At or below the baseline: a stream of an earlier test may still have been ending when it was taken.
  EXPECT_TRUE(wait_until([&] { return thread_count() <= threads && descriptor_count() <= descriptors; },
                         std::chrono::seconds(60)))
      << thread_count() << " threads for " << threads << ", " << descriptor_count() << " descriptors for "
      << descriptors;
  EXPECT_EQ(server.client_count(), 0u);  // each stream removed its own entry; no offer was needed
  screens = app::testing::call(app, "active_screens");
  EXPECT_EQ(screens.value, Json::array());
  EXPECT_EQ(server.client_count(), 0u);
}

namespace {

// Clients that send a byte a second: most drip an endless request head, every eleventh a
// complete upload head and then an endless body. One thread connects them and drips for all of
// them, and notes when the server cuts each one off and what it answered.
class Drippers {
 public:
  struct Client {
    int fd = -1;
    bool upload = false;
    Clock::time_point connected;
    std::optional<Clock::duration> cut_after;
    std::string reply;
  };

  Drippers(std::uint16_t port, int count) : port_(port), count_(static_cast<std::size_t>(count)) {
    clients_.reserve(count_);
    thread_ = std::thread([this] { run(); });
  }
  ~Drippers() {
    stop();
    for (auto& c : clients_) ::close(c.fd);
  }

  std::size_t connected() const { return connected_.load(); }
  std::size_t cut() const { return cut_.load(); }

  // Waits until the server has cut off every client, then stops dripping. The clients can be
  // read afterwards.
  bool finish(std::chrono::seconds limit) {
    bool all = wait_until([&] { return connected() == count_ && cut() == count_; }, limit);
    stop();
    return all;
  }
  const std::vector<Client>& clients() const { return clients_; }

 private:
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  void connect_one() {
    // Waiting now and then for the server to take what is queued (a thread each) keeps its
    // listen queue from overflowing, which would cost a retransmitted handshake of a second.
    if (clients_.size() % 16 == 0) {
      auto taken = [&] { return thread_count() + 32 >= base_threads_ + clients_.size(); };
      wait_until(taken, std::chrono::seconds(2));
    }
    Client c;
    c.upload = clients_.size() % 11 == 10;
    c.connected = Clock::now();
    c.fd = connect_to(port_);
    if (c.fd < 0) {
      stop_ = true;
      return;
    }
    ::fcntl(c.fd, F_SETFL, ::fcntl(c.fd, F_GETFL) | O_NONBLOCK);
    if (c.upload)
      send_text(c.fd, with_host("POST /cache-audio/drip HTTP/1.1\r\nContent-Type: audio/mpeg\r\n"
                                "Content-Length: 1000000\r\n\r\n", port_));
    else
      send_text(c.fd, "G");
    clients_.push_back(std::move(c));
    ++connected_;
  }

  // Notes what arrived and whether the server has closed; false once it has.
  bool still_open(Client& c) {
    char buf[512];
    for (;;) {
      ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
      if (n > 0) {
        c.reply.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }

  void drip_once() {
    for (auto& c : clients_) {
      if (c.cut_after) continue;
      if (!still_open(c) || !send_text(c.fd, c.upload ? "u" : "d")) {
        c.cut_after = Clock::now() - c.connected;
        ++cut_;
      }
    }
  }

  void run() {
    base_threads_ = thread_count();
    auto next_drip = Clock::now() + std::chrono::seconds(1);
    while (!stop_ && cut_.load() < count_) {
      if (Clock::now() >= next_drip) {
        drip_once();
        next_drip += std::chrono::seconds(1);
      } else if (clients_.size() < count_) {
        connect_one();
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  }

  std::uint16_t port_;
  std::size_t count_;
  std::size_t base_threads_ = 0;
  std::vector<Client> clients_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> connected_{0}, cut_{0};
};

}  // namespace

TEST(OverlayLoad, ANormalClientIsServedWhileElevenHundredSlowClientsDrip) {
  constexpr int kDrippers = 1100;
  // Both ends of every connection live in this process, besides what the runner keeps open.
  constexpr std::uint64_t kDescriptors = 2 * kDrippers + 256;
  auto limit = overlay::raise_open_file_limit();
  if (!limit || *limit < kDescriptors)
    GTEST_SKIP() << "needs " << kDescriptors << " open descriptors, but the hard limit of this machine is "
                 << (limit ? std::to_string(*limit) : limit.error());
  TestServer server;  // the pace the application runs with
  std::size_t threads = thread_count();

  auto begun = Clock::now();
  Drippers drippers(server.port, kDrippers);
  ASSERT_TRUE(wait_until([&] { return drippers.connected() == kDrippers; }, std::chrono::seconds(60)));
  auto connected_in = Clock::now() - begun;

  // Served while every dripper holds its connection.
  auto start = Clock::now();
  Reply page = parse_reply(round_trip(server.port, "GET /overlay HTTP/1.1\r\n\r\n"));
  auto served_in = Clock::now() - start;
  EXPECT_EQ(page.status, "200 OK");
  int stream = open_stream(server.port, "overlay=normal");
  EXPECT_EQ(read_from(stream, 143).size(), 143u);
  EXPECT_TRUE(wait_until([&] { return server.client_count() == 1; }, std::chrono::seconds(60)));
  // No dripper is cut before its head deadline; a loaded machine may take longer than that to get
  // here, and then cuts are due (their times are checked below).
  std::size_t cut_by_now = drippers.cut();
  if (Clock::now() - begun < overlay::ClientPace{}.head_deadline) EXPECT_EQ(cut_by_now, 0u);
  ::close(stream);

  // Each dripper is cut once its head (or the grace of its body) has run out: head drippers
  // without a reply, upload drippers with the reply for a body that did not come.
  ASSERT_TRUE(drippers.finish(std::chrono::seconds(60)));
  auto earliest = Clock::duration::max(), latest = Clock::duration::zero();
  for (const auto& c : drippers.clients()) {
    earliest = std::min(earliest, *c.cut_after);
    latest = std::max(latest, *c.cut_after);
    if (c.upload) {
      Reply reply = parse_reply(c.reply);
      EXPECT_EQ(reply.status, "400 Bad Request");
      EXPECT_EQ(reply.body, "Could not receive the complete audio file");
    } else {
      EXPECT_EQ(c.reply, "");
    }
  }
  EXPECT_GE(earliest, std::chrono::seconds(10));
  EXPECT_FALSE(server.state->audio.lock()->entries.contains("drip"));
  std::printf("%d drippers connected in %.1f s; a normal client served among them in %.1f ms; "
              "drippers cut after %.1f to %.1f s\n",
              kDrippers, std::chrono::duration<double>(connected_in).count(),
              std::chrono::duration<double, std::milli>(served_in).count(),
              std::chrono::duration<double>(earliest).count(), std::chrono::duration<double>(latest).count());
  EXPECT_TRUE(wait_until([&] { return thread_count() <= threads; }, std::chrono::seconds(60)))
      << thread_count() << " threads for " << threads;
}

TEST(OverlayLoad, AGibibyteUploadKeepsResidentMemoryFlat) {
  TestServer server;
  constexpr std::uint64_t kSize = 1ull << 30;
  const std::size_t before = resident_kib();
  std::atomic<std::size_t> peak{before};
  std::atomic<bool> done{false};
  std::string reply;
  std::thread uploader([&] {
    int fd = connect_to(server.port);
    send_text(fd, with_host("POST /cache-audio/big HTTP/1.1\r\nContent-Type: audio/wav\r\nContent-Length: " +
                                std::to_string(kSize) + "\r\n\r\n",
                            server.port));
    std::string chunk(1 << 20, 'w');
    for (std::uint64_t sent = 0; sent < kSize; sent += chunk.size())
      if (!send_text(fd, chunk)) break;
    reply = read_from(fd);
    ::close(fd);
    done = true;
  });
  auto deadline = Clock::now() + std::chrono::minutes(3);
  while (!done && Clock::now() < deadline) {
    peak = std::max(peak.load(), resident_kib());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  uploader.join();
  EXPECT_EQ(parse_reply(reply).status, "204 No Content");
  EXPECT_EQ(std::filesystem::file_size(server.store_dir / "big"), kSize);
  std::printf("resident memory: %zu KiB before, %zu KiB at most during the upload\n", before, peak.load());
  EXPECT_LT(peak.load() - before, 32u * 1024);  // a few buffers, never the body
}

TEST(OverlayLoad, TwoConcurrentUploadsOfOneIdLeaveOneIntactFile) {
  TestServer server;
  constexpr std::size_t kSize = 16 << 20;
  std::vector<std::string> replies(2);
  std::vector<std::thread> uploads;
  for (int k = 0; k < 2; ++k) {
    uploads.emplace_back([&, k] {
      std::string body(kSize, k == 0 ? 'A' : 'B');
      int fd = connect_to(server.port);
      send_text(fd, with_host("POST /cache-audio/same HTTP/1.1\r\nContent-Type: " +
                                  std::string(k == 0 ? "audio/mpeg" : "audio/ogg") + "\r\nContent-Length: " +
                                  std::to_string(kSize) + "\r\n\r\n",
                              server.port));
      for (std::size_t at = 0; at < kSize; at += 65536) send_text(fd, std::string_view(body).substr(at, 65536));
      replies[k] = read_from(fd);
      ::close(fd);
    });
  }
  for (auto& t : uploads) t.join();
  EXPECT_EQ(parse_reply(replies[0]).status, "204 No Content");
  EXPECT_EQ(parse_reply(replies[1]).status, "204 No Content");

  std::size_t files = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(server.store_dir)) ++files;
  EXPECT_EQ(files, 1u);
  std::ifstream in(server.store_dir / "same", std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(content.size(), kSize);
  EXPECT_TRUE(content == std::string(kSize, 'A') || content == std::string(kSize, 'B'));
  auto entry = server.state->audio.lock()->entries.at("same");
  EXPECT_EQ(entry->size, kSize);
  EXPECT_EQ(entry->content_type, content[0] == 'A' ? "audio/mpeg" : "audio/ogg");
}
