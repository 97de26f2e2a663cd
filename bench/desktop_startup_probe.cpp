// Desktop host start-up probe. Without arguments it starts itself `--runs` times as a child and
// prints, per run and as medians: the time from starting the child process to the moment the start
// page's own script has run, the time to the first view drawn (two frames after the front end's
// "gantrove:ready"), and the resident memory of the child and all its descendants (the web and
// network processes) once idle. Needs a display (bench/startup.sh provides one).
#include "config/app_context.hpp"
#include "desktop/builder.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace gantrove::desktop;

namespace {

// The shipped application context: the real window, start page and assets.
Context bench_context() { return gantrove::config::build_app_context(); }

// Reports once the start page's own module script has run (module scripts run before
// DOMContentLoaded fires), and once the first view has been drawn: two animation frames after the
// front end signalled that start-up is set in motion.
class ReadyPlugin : public Plugin {
 public:
  std::string name() const override { return "bench"; }
  std::string page_script() const override {
    return "document.addEventListener('DOMContentLoaded', () => "
           "window.__GANTROVE__.invoke('bench_ready', {}));"
           "window.addEventListener('gantrove:ready', () => requestAnimationFrame(() => "
           "requestAnimationFrame(() => window.__GANTROVE__.invoke('bench_drawn', {}))), {once: true});";
  }
};

constexpr auto kIdleWait = std::chrono::seconds(3);

std::int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Resident memory in KiB of `root` and every process below it.
long tree_rss_kib(pid_t root, int* count) {
  std::multimap<pid_t, pid_t> children;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* e = readdir(proc)) {
      pid_t pid = std::atoi(e->d_name);
      if (pid <= 0) continue;
      std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      auto close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 2));
      char state;
      pid_t ppid = 0;
      rest >> state >> ppid;
      children.emplace(ppid, pid);
    }
    closedir(proc);
  }
  long total = 0;
  *count = 0;
  std::vector<pid_t> todo = {root};
  while (!todo.empty()) {
    pid_t pid = todo.back();
    todo.pop_back();
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmRSS:", 0) == 0) total += std::atol(line.c_str() + 6);
    ++*count;
    auto [a, b] = children.equal_range(pid);
    for (auto it = a; it != b; ++it) todo.push_back(it->second);
  }
  return total;
}

// One measured start: prints "first_call_ns <t> drawn_ns <t> rss_kib <kib> processes <n>" on stdout.
struct Probe {
  App* app = nullptr;
  std::int64_t first_call = 0;
  std::int64_t drawn = 0;
  long rss_kib = 0;
  int processes = 0;
};

gboolean measure_idle(gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  probe->rss_kib = tree_rss_kib(getpid(), &probe->processes);
  probe->app->exit(0);
  return G_SOURCE_REMOVE;
}

int child() {
  Probe probe;
  Builder builder;
  builder.plugin(std::make_unique<ReadyPlugin>());
  builder.invoke_handler([&probe](Invocation& inv) {
    if (inv.command == "bench_ready") {
      if (probe.first_call == 0) probe.first_call = monotonic_ns();
    } else if (inv.command == "bench_drawn") {
      if (probe.drawn == 0) {
        probe.drawn = monotonic_ns();
        probe.app = inv.app;
        g_timeout_add(std::chrono::milliseconds(kIdleWait).count(), measure_idle, &probe);
      }
    } else {
      return false;
    }
    inv.responder->resolve(nullptr);
    return true;
  });
  builder.setup([](App& app) {
    g_timeout_add_seconds(
        60,
        [](gpointer p) -> gboolean {
          static_cast<App*>(p)->exit(2);
          return G_SOURCE_REMOVE;
        },
        &app);
  });
  auto result = builder.run(bench_context());
  if (!result || *result != 0 || probe.first_call == 0 || probe.drawn == 0) {
    std::fprintf(stderr, "probe: %s\n",
                 result ? "no call from the start page" : result.error().c_str());
    return 1;
  }
  std::printf("first_call_ns %lld drawn_ns %lld rss_kib %ld processes %d\n",
              (long long)probe.first_call, (long long)probe.drawn, probe.rss_kib, probe.processes);
  return 0;
}

struct Sample {
  double startup_ms = 0;
  double drawn_ms = 0;
  double rss_mib = 0;
  int processes = 0;
};

std::optional<Sample> measure_once(const char* self) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  std::int64_t start = monotonic_ns();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    execl(self, self, "--child", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    return std::nullopt;
  }
  std::string text;
  char buf[256];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, std::size_t(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  long long first_call = 0, drawn = 0;
  long rss = 0;
  int processes = 0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      std::sscanf(text.c_str(), "first_call_ns %lld drawn_ns %lld rss_kib %ld processes %d",
                  &first_call, &drawn, &rss, &processes) != 4)
    return std::nullopt;
  return Sample{(first_call - start) / 1e6, (drawn - start) / 1e6, rss / 1024.0, processes};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 7;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--child") == 0) return child();
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
  }
  std::vector<double> startup, drawn, rss;
  for (int i = 0; i < runs; ++i) {
    auto sample = measure_once("/proc/self/exe");
    if (!sample) {
      std::printf("desktop start-up run %d: failed\n", i + 1);
      continue;
    }
    std::printf("desktop start-up run %d: start page script done after %.1f ms; first view drawn after "
                "%.1f ms; idle RSS %.1f MiB in %d processes\n",
                i + 1, sample->startup_ms, sample->drawn_ms, sample->rss_mib, sample->processes);
    startup.push_back(sample->startup_ms);
    drawn.push_back(sample->drawn_ms);
    rss.push_back(sample->rss_mib);
  }
  if (startup.empty()) {
    std::printf("desktop start-up: no successful run\n");
    return 0;
  }
  std::printf("desktop start-up: median %.1f ms from process start to the start page's script having run (%zu runs)\n",
              median(startup), startup.size());
  std::printf("desktop first view: median %.1f ms from process start to the first view drawn (two frames after gantrove:ready)\n",
              median(drawn));
  std::printf("desktop idle memory: median %.1f MiB resident (host process and its web processes)\n",
              median(rss));
  return 0;
}
