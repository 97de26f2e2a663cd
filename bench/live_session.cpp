// Latency from a push frame written by the fake push server on loopback to the matching
// "live-event" leaving the LIVE session (the real client and session, through the event sink), at
// 10, 1,000, 5,000 and 10,000 events per second, and the host's CPU time per 10,000 events (the
// async runtime's threads, where the client and the session run). The median of the last tenth of
// the frames against the first tenth's shows a backlog that grows while the run lasts. The baseline
// in the same run is the fake server's own loopback echo: the same frames at the same rates,
// written by the same server and sent back by a bare WebSocket client. The fake server leaves
// Nagle's algorithm on, as a server may: its frames wait for the session's acknowledgements.
#include "common/runtime.hpp"
#include "live_client/testing.hpp"
#include "live_client/websocket/frame.hpp"
#include "live_session/manager.hpp"

#include "fake_push_server.hpp"
#include "push_frames.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <time.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace gantrove;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Bytes;
using test::PushAnswer;
using test::PushPeer;

namespace {

struct Rate {
  int per_second;
  int events;
};
constexpr Rate kRates[] = {{10, 100}, {1'000, 2'000}, {5'000, 20'000}, {10'000, 20'000}};

// One comment per frame, its text the frame's number: "live-event" tells which frame it came from.
std::vector<Bytes> frames(int n) {
  std::vector<Bytes> out;
  out.reserve(n);
  for (int i = 0; i < n; ++i) {
    pbw::W user;
    user.s(3, "Viewer").s(38, "viewer_" + std::to_string(i % 97));
    const Bytes chat = pbw::W().m(2, user).s(3, std::to_string(i)).b;
    out.push_back(test::msg_frame({{{"WebcastChatMessage", chat}}, "", false}, true));
  }
  return out;
}

std::set<pid_t> thread_ids() {
  std::set<pid_t> ids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    ids.insert(static_cast<pid_t>(std::stol(entry.path().filename().string())));
  }
  return ids;
}

// The async runtime's worker threads, which run the client task and the session: the threads that
// appear when the runtime starts.
std::set<pid_t> start_runtime() {
  const auto before = thread_ids();
  Runtime::global();
  std::set<pid_t> workers;
  for (pid_t id : thread_ids())
    if (!before.contains(id)) workers.insert(id);
  return workers;
}

// CPU time of the given threads of this process (the kernel's per-thread CPU clocks).
double threads_cpu_seconds(const std::set<pid_t>& ids) {
  double total = 0;
  for (pid_t id : ids) {
    const clockid_t clock = static_cast<clockid_t>((~static_cast<unsigned>(id) << 3) | 6);  // per thread, scheduler
    timespec t{};
    if (clock_gettime(clock, &t) == 0) total += t.tv_sec + t.tv_nsec / 1e9;
  }
  return total;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// What one run measured: the latency of each frame (µs), and the medians of the first and the last
// tenth of the frames.
struct Run {
  std::vector<double> latency_us;
  double first_tenth_p50 = 0;
  double last_tenth_p50 = 0;
};

// The push server's side of a run: frames written at the rate, each one's write time recorded.
// With `echo`, it also waits for each frame to come back and records that as its latency.
class Script {
 public:
  void start(const std::vector<Bytes>* frames, int per_second, bool echo) {
    std::lock_guard g(mutex_);
    frames_ = frames;
    per_second_ = per_second;
    echo_ = echo;
    written_.assign(frames->size(), Clock::time_point{});
    run_ = Run{};
    run_.latency_us.assign(frames->size(), -1);
    done_ = false;
  }

  void serve(PushPeer& peer) {
    if (!echo_) {
      peer.receive();  // the heartbeat
      peer.receive();  // entering the room
    }
    const auto gap = std::chrono::nanoseconds(1'000'000'000 / per_second_);
    auto next = Clock::now();
    for (std::size_t i = 0; i < frames_->size(); ++i) {
      std::this_thread::sleep_until(next);
      next += gap;
      written_[i] = Clock::now();
      if (!peer.send_binary((*frames_)[i])) break;
      if (echo_ && peer.receive(5s)) run_.latency_us[i] = micros(Clock::now() - written_[i]);
    }
    {
      std::lock_guard g(mutex_);
      done_ = true;
    }
    finished_.notify_all();
    if (echo_) {
      peer.close();  // ends the echo client
    } else {
      peer.wait_gone(30s);  // until the session lets go
    }
  }

  // The session's sink: "live-event" with the frame's number as its message.
  void arrived(const std::string& json_text) {
    const auto at = Clock::now();
    const auto key = json_text.find("\"message\":\"");
    if (key == std::string::npos) return;
    const std::size_t i = std::strtoul(json_text.c_str() + key + 11, nullptr, 10);
    std::lock_guard g(mutex_);
    if (i < run_.latency_us.size()) run_.latency_us[i] = micros(at - written_[i]);
  }

  Run wait(int expected) {
    std::unique_lock g(mutex_);
    finished_.wait_for(g, 120s, [&] { return done_; });
    g.unlock();
    for (int tries = 0; tries < 1000; ++tries) {  // the last events may still be on their way
      g.lock();
      const auto got = std::count_if(run_.latency_us.begin(), run_.latency_us.end(), [](double v) { return v >= 0; });
      g.unlock();
      if (got >= expected) break;
      std::this_thread::sleep_for(10ms);
    }
    std::lock_guard lock(mutex_);
    Run out = run_;
    const auto tenth = static_cast<std::ptrdiff_t>(out.latency_us.size() / 10);
    auto median_of = [](auto from, auto to) {
      std::vector<double> part(from, to);
      std::erase_if(part, [](double v) { return v < 0; });
      return percentile(std::move(part), 0.5);
    };
    out.first_tenth_p50 = median_of(out.latency_us.begin(), out.latency_us.begin() + tenth);
    out.last_tenth_p50 = median_of(out.latency_us.end() - tenth, out.latency_us.end());
    std::erase_if(out.latency_us, [](double v) { return v < 0; });
    return out;
  }

 private:
  static double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

  std::mutex mutex_;
  std::condition_variable finished_;
  const std::vector<Bytes>* frames_ = nullptr;
  int per_second_ = 1;
  bool echo_ = false;
  std::vector<Clock::time_point> written_;
  Run run_;
  bool done_ = false;
};

// A bare WebSocket client that sends every frame back until the server closes.
void echo_client(std::uint16_t port) {
  namespace beast = boost::beast;
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  socket.set_option(boost::asio::ip::tcp::no_delay(true));
  beast::websocket::stream<boost::asio::ip::tcp::socket> ws(std::move(socket));
  ws.handshake("127.0.0.1:" + std::to_string(port), "/echo");
  ws.binary(true);
  beast::flat_buffer buffer;
  beast::error_code ec;
  while (!ec) {
    ws.read(buffer, ec);
    if (!ec) ws.write(buffer.data(), ec);
    buffer.clear();
  }
}

void print(const char* what, const Rate& rate, const Run& run) {
  std::printf("%-8s %6d/s  %6zu of %6d events  p50 %8.1f us  p99 %8.1f us  p50 first/last tenth %8.1f / %8.1f us\n",
              what, rate.per_second, run.latency_us.size(), rate.events, percentile(run.latency_us, 0.5),
              percentile(run.latency_us, 0.99), run.first_tenth_p50, run.last_tenth_p50);
}

}  // namespace

int main() {
  for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    ::unsetenv(name);
  }
  const std::set<pid_t> workers = start_runtime();
  Script script;
  test::FakeServer site([](const test::Request& req) {
    if (req.path() == "/api-live/user/room") {
      return test::Response::json(R"({"statusCode":0,"data":{"user":{"roomId":"7301","status":2}}})");
    }
    test::Response r = test::Response::json("");
    r.headers.push_back({"Set-Cookie", "ttwid=bench; Path=/"});
    return r;
  });
  test::FakePushServer push([&](const test::Request&) {
    return PushAnswer::accept([&](PushPeer& peer) { script.serve(peer); });
  });
  live::BaseUrls urls;
  urls.web_base_url = site.base_url();
  urls.webcast_base_url = site.base_url() + "webcast/";
  urls.ws_base_url = push.base_url();
  live::testing::set_process_base_urls(urls);

  auto manager = std::make_shared<live_session::LiveConnectionManager>();
  live_session::EventSink sink = [&](std::string event, std::string text) {
    if (event == "live-event") script.arrived(text);
  };

  for (const Rate& rate : kRates) {
    const std::vector<Bytes> all = frames(rate.events);

    script.start(&all, rate.per_second, true);
    std::thread echo(echo_client, push.port());
    const Run baseline = script.wait(rate.events);
    echo.join();

    script.start(&all, rate.per_second, false);
    const double cpu_before = threads_cpu_seconds(workers);
    if (auto answer = live_session::live_connect(manager, "bench_user", sink); !answer) {
      std::fprintf(stderr, "live_connect: %s\n", answer.error().c_str());
      return 1;
    }
    const Run session = script.wait(rate.events);
    const double host_cpu = threads_cpu_seconds(workers) - cpu_before;
    live_session::live_disconnect(*manager, [](std::string, std::string) {});

    print("echo", rate, baseline);
    print("session", rate, session);
    std::printf("ratio    %6d/s  p50 %.2f  p99 %.2f   host CPU %.1f ms per 10,000 events\n", rate.per_second,
                percentile(session.latency_us, 0.5) / percentile(baseline.latency_us, 0.5),
                percentile(session.latency_us, 0.99) / percentile(baseline.latency_us, 0.99),
                host_cpu * 1000 * 10'000 / rate.events);
  }
  live::testing::set_process_base_urls(std::nullopt);
  return 0;
}
