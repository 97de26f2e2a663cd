// The application's start-up in a test: the real managed states and plugins with test pages, the
// application's identifier, grants and plugin settings, and a command that reports to the test.
#pragma once

#include "app/commands.hpp"
#include "app/run.hpp"
#include "config/app_context.hpp"
#include "config/permissions.hpp"
#include "harness.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace gantrove::app::testing {

using desktop::App;
using desktop::Builder;
using desktop::Context;
using desktop::Invocation;
using desktop::Json;
using namespace desktop::testing;

// Every page gets report(value) and settle(promise) -> {ok, value}.
inline constexpr const char* kPrelude = R"(<!doctype html><meta charset="utf-8"><script>
const G = window.__GANTROVE__;
function report(value) { return G.invoke('report', { value: value }); }
function settle(promise) { return promise.then(value => ({ ok: true, value }), value => ({ ok: false, value })); }
</script>)";

inline Context app_context(std::map<std::string, std::string> pages) {
  Context c;
  c.product_name = std::string(config::kProductName);
  c.version = "1.9.12";
  c.identifier = std::string(config::kIdentifier);
  c.windows = {config::main_window()};
  c.plugin_settings = config::plugin_settings();
  c.permissions = desktop::PermissionAuthority(config::capabilities());
  auto shared = std::make_shared<std::map<std::string, std::string>>(std::move(pages));
  c.assets = [shared](std::string_view path) -> std::optional<desktop::Asset> {
    while (path.starts_with('/')) path.remove_prefix(1);
    auto it = shared->find(std::string(path.substr(0, path.find('?'))));
    if (it == shared->end()) return std::nullopt;
    return desktop::Asset{std::string(kPrelude) + it->second, "text/html"};
  };
  return c;
}

// The application's builder for a process started as `launch`, answering the test's commands
// before the application's own.
inline Builder app_builder(std::vector<std::string> launch, Reports& reports, std::size_t expected,
                           std::function<bool(Invocation&)> more = {}) {
  Builder builder = startup_builder(launch);
  auto test = reporting_handler(reports, expected, std::move(more));
  builder.invoke_handler([test](Invocation& inv) { return test(inv) || invoke_handler(inv); });
  return builder;
}

struct Finished {
  int code = -1;  // exit code, or -1 when the process did not exit normally
  std::string stderr_text;
};

// Runs a program to its end with `env` (NAME=value entries), collecting its standard error.
inline Finished run_process(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  Finished finished;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) finished.stderr_text.append(buffer, n);
  ::close(pipe_fds[0]);
  int status = 0;
  if (rc == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) finished.code = WEXITSTATUS(status);
  return finished;
}

// This process's environment without the entries named in `drop`, plus `add`.
inline std::vector<std::string> environment(std::vector<std::string> drop, std::vector<std::string> add = {}) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    if (std::find(drop.begin(), drop.end(), name) == drop.end()) env.push_back(entry);
  }
  env.insert(env.end(), add.begin(), add.end());
  return env;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace gantrove::app::testing
