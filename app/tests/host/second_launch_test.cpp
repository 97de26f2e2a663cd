// Later launches of the real executable reaching a running copy: the queue, deep links, the main
// window brought back, and the later copy ending at once without a display. Then a restart that
// brings back exactly one copy, with the executable replaced in between.
#include "host_support.hpp"
#include "wait.hpp"

#include "app/second_instance.hpp"
#include "desktop/host.hpp"

#include <gtest/gtest.h>

#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>

namespace gantrove::app::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLink = "gantrove://auth/callback?code=x&state=y";

// The test command "launch" {"args": [...], "token": text?}: starts the real executable with
// those arguments and no display, and answers {"code", "stderr"} once it has ended.
bool launch_command(Invocation& inv) {
  if (inv.command != "launch") return false;
  std::vector<std::string> argv = {GANTROVE_EXECUTABLE};
  for (const auto& a : inv.args["args"]) argv.push_back(a.get<std::string>());
  std::vector<std::string> add;
  if (inv.args.contains("token")) add.push_back("DESKTOP_STARTUP_ID=" + inv.args["token"].get<std::string>());
  auto env = environment({"DISPLAY", "WAYLAND_DISPLAY", "DESKTOP_STARTUP_ID"}, add);
  std::thread([argv, env, responder = inv.responder] {
    Finished finished = run_process(argv, env);
    responder->resolve(Json{{"code", finished.code}, {"stderr", finished.stderr_text}});
  }).detach();
  return true;
}

// Each step launches once and returns when the launch has ended and "single-instance" arrived;
// any "deep-link://new-url" of that launch arrives before it.
constexpr const char* kLaunchHelpers = R"(<script>
const seen = [];
let arrived = null;
G.listen('deep-link://new-url', e => seen.push(['deep-link', e.payload]));
const listening = G.listen('single-instance', e => {
  seen.push(['single-instance', e.payload]);
  if (arrived) arrived();
});
async function launch(args, token) {
  const event = new Promise(resolve => { arrived = resolve; });
  const ended = await G.invoke('launch', token ? { args, token } : { args });
  await event;
  return { ended, events: seen.splice(0) };
}
const take = () => G.invoke('take_second_instance_arguments');
const current = () => G.invoke('plugin:deep-link|get_current');
</script>)";

TEST(SecondLaunch, ArgumentsQueueDeepLinksAnnounceAndTheLaterCopyEndsAtOnce) {
  Reports reports;
  Builder builder = app_builder({GANTROVE_EXECUTABLE}, reports, 1, launch_command);
  std::string page = std::string(kLaunchHelpers) + R"(<script>
(async () => {
  await listening;
  const link = )" + Json(kLink).dump() + R"(;
  const r = { startLink: await current() };
  r.plain = await launch([]);
  r.plainQueue = await take();
  r.link = await launch([link]);
  r.linkCurrent = await current();
  r.linkQueue = await take();
  r.extra = await launch([link, '--second']);
  r.https = await launch(['https://gantrove.app/']);
  r.mixedQueue = await take();
  r.stillCurrent = await current();
  for (const a of ['one', 'two', 'three']) await launch([a], 'launcher/gantrove/1-0-host_TIME1234');
  r.three = await take();
  r.again = await take();
  report(r);
})();
</script>)";
  EXPECT_EQ(run_app(builder, app_context({{"index.html", page}})), 0);
  ASSERT_EQ(reports.values.size(), 1u);
  const Json& r = reports.values[0];
  const std::string exe = GANTROVE_EXECUTABLE;
  const Json announced = Json::parse(R"([["single-instance", null]])");

  EXPECT_EQ(r["startLink"], nullptr) << "started without a link";
  for (const char* step : {"plain", "link", "extra", "https"}) {
    SCOPED_TRACE(step);
    EXPECT_EQ(r[step]["ended"], Json::parse(R"({"code": 0, "stderr": ""})")) << "ends with 0, needing no display";
  }
  EXPECT_EQ(r["plain"]["events"], announced);
  EXPECT_EQ(r["plainQueue"], Json::array({Json::array({exe})}));

  EXPECT_EQ(r["link"]["events"],
            Json::array({Json::array({"deep-link", Json::array({kLink})}), Json::array({"single-instance", nullptr})}));
  EXPECT_EQ(r["linkCurrent"], Json::array({kLink}));
  EXPECT_EQ(r["linkQueue"], Json::array({Json::array({exe, kLink})})) << "a link's launch is queued as well";

  EXPECT_EQ(r["extra"]["events"], announced) << "a link with another argument is no deep link";
  EXPECT_EQ(r["https"]["events"], announced) << "another scheme is no deep link";
  EXPECT_EQ(r["mixedQueue"],
            Json::array({Json::array({exe, kLink, "--second"}), Json::array({exe, "https://gantrove.app/"})}));
  EXPECT_EQ(r["stillCurrent"], Json::array({kLink}));

  EXPECT_EQ(r["three"],
            Json::array({Json::array({exe, "one"}), Json::array({exe, "two"}), Json::array({exe, "three"})}));
  EXPECT_EQ(r["again"], Json::array());
}

// A small window manager, so that minimising means something; stopped at the end of the test.
struct WindowManager {
  pid_t pid = 0;
  std::string rc = "/tmp/gantrove-twmrc-" + std::to_string(::getpid());
  WindowManager() {
    // Xvfb has only the "fixed" core font; windows are placed without asking anyone.
    std::ofstream(rc) << "RandomPlacement\n";
    for (const char* font : {"TitleFont", "ResizeFont", "MenuFont", "IconFont", "IconManagerFont"})
      std::ofstream(rc, std::ios::app) << font << " \"fixed\"\n";
    std::vector<std::string> argv = {"/usr/bin/twm", "-f", rc};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t quiet;  // it warns about every missing font charset
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&quiet, 1, 2);
    if (posix_spawn(&pid, args[0], &quiet, nullptr, args.data(), environ) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&quiet);
  }
  ~WindowManager() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    fs::remove(rc);
  }
};

TEST(SecondLaunch, MinimisedMainWindowComesBack) {
  WindowManager manager;
  ASSERT_GT(manager.pid, 0) << "twm could not be started";
  Reports reports;
  bool minimised = false, restored = false;
  // The page launches once the test has minimised its window.
  std::string page = std::string(kLaunchHelpers) + R"(<script>
(async () => {
  await listening;
  while (!(await G.invoke('minimised'))) await new Promise(r => setTimeout(r, 50));
  report(await launch([]));
})();
</script>)";
  Builder builder = app_builder({GANTROVE_EXECUTABLE}, reports, 2, [&](Invocation& inv) {
    if (inv.command != "minimised") return launch_command(inv);
    inv.responder->resolve(minimised);
    return true;
  });
  int code = run_app(builder, app_context({{"index.html", page}}), [&](App& app) {
    poll(50, [&, app = &app, asked = 0]() mutable {
      GtkWindow* main = desktop::native_window(*app, "main");
      GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(main));
      if (!gdk) return false;
      bool iconified = gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED;
      if (!minimised) {
        // Asked again now and then: the manager may not have taken the window on yet.
        if (iconified)
          minimised = true;
        else if (gdk_window_is_viewable(gdk) && asked++ % 20 == 0)
          gtk_window_iconify(main);
        return false;
      }
      std::lock_guard lock(reports.mutex);
      if (reports.values.empty() || iconified || !gdk_window_is_viewable(gdk)) return false;
      restored = true;
      app->exit(0);
      return true;
    });
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(minimised) << "the window manager did not minimise the window";
  ASSERT_EQ(reports.values.size(), 1u);
  EXPECT_EQ(reports.values[0]["ended"]["code"], 0);
  EXPECT_EQ(reports.values[0]["events"], Json::parse(R"([["single-instance", null]])"));
  EXPECT_TRUE(restored);
}

// A loopback port that was free a moment ago. It is taken below the kernel's range of ports for
// outgoing connections (and away from the 20000s that build folders' stand-in servers use), so
// the many connections other tests on this machine open cannot take it while the probe restarts.
std::uint16_t free_port() {
  std::mt19937 random(static_cast<unsigned>(::getpid()) ^ static_cast<unsigned>(std::random_device{}()));
  for (int attempt = 0; attempt < 200; ++attempt) {
    const auto port = static_cast<std::uint16_t>(30000 + random() % 2700);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    if (free) return port;
  }
  return 0;
}

// Waits (up to a minute, which only a hang reaches) until the file holds `text`; answers the
// file's content.
std::string wait_for(const fs::path& file, const std::string& text) {
  std::string content;
  test::eventually([&] { return (content = read_file(file)).find(text) != std::string::npos; }, std::chrono::seconds(60));
  return content;
}

// Processes running the probe, from either path.
std::vector<pid_t> probe_processes(const fs::path& copy) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::error_code ec;
    std::string exe = fs::read_symlink(entry.path() / "exe", ec).native();
    if (!ec && (exe == GANTROVE_RESTART_PROBE || exe.starts_with(copy.native())))
      found.push_back(std::stoi(entry.path().filename()));
  }
  return found;
}

TEST(Restart, BringsBackExactlyOneCopyFromTheSavedPathWithItsPortReleased) {
  char pattern[] = "/tmp/gantrove-restart-XXXXXX";
  fs::path dir = ::mkdtemp(pattern);
  fs::path copy = dir / "gantrove-probe";
  fs::copy_file(GANTROVE_RESTART_PROBE, copy);
  const std::uint16_t free = free_port();
  ASSERT_NE(free, 0) << "no free loopback port";
  const std::string port = std::to_string(free);
  auto env = environment({}, {"GANTROVE_PROBE_DIR=" + dir.native(), "GANTROVE_PROBE_PORT=" + port});
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = copy.native();
  char* argv[] = {path.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()), 0);

  std::string log = wait_for(dir / "log", "started 1");
  ASSERT_NE(log.find("started 1"), std::string::npos) << log;
  // An update replaces the executable while the first copy runs: the restart must start the
  // file now at the saved path, which hands over to the probe again. Until the file may be run,
  // a restart is refused and nothing ends.
  fs::path update = dir / "update";
  std::ofstream(update) << "#!/bin/sh\necho replaced >> '" << (dir / "log").native() << "'\nexec '"
                        << GANTROVE_RESTART_PROBE << "' \"$@\"\n";
  fs::permissions(update, fs::perms::owner_read | fs::perms::owner_write);
  fs::rename(update, copy);
  std::ofstream(dir / "go").put('\n');
  log = wait_for(dir / "log", "restart refused");
  fs::permissions(copy, fs::perms::owner_all);
  std::ofstream(dir / "go again").put('\n');

  log = wait_for(dir / "log", "listening");
  const std::string pid_text = std::to_string(pid);
  EXPECT_EQ(log, "started 1 pid " + pid_text + " port " + port + "\nrestart refused: The executable " +
                     copy.native() + " cannot be started (Permission denied).\nreplaced\nstarted 2 pid " +
                     pid_text + " port " + port + "\nlistening\n")
      << "the restarted copy binds the same overlay port again";
  EXPECT_EQ(probe_processes(copy), std::vector<pid_t>{pid}) << "exactly one copy runs";

  // The restarted copy holds the single-instance guard again.
  Finished later = run_process({GANTROVE_RESTART_PROBE, "--again"}, env);
  EXPECT_EQ(later.code, 0);
  int status = 0;
  if (!test::eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(60))) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    ADD_FAILURE() << "the probe did not end";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(read_file(dir / "log").find("queue [[\"" + std::string(GANTROVE_RESTART_PROBE) + "\",\"--again\"]]"),
            std::string::npos)
      << read_file(dir / "log");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace gantrove::app::testing

int main(int argc, char** argv) {
  return gantrove::desktop::testing::run_all_tests(argc, argv, "app host tests", 1500);
}
