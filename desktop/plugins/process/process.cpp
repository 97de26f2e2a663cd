/*
 * Implements the process plugin's "exit" and "restart". on_build saves the executable's path, and
 * request_restart refuses when that path is empty or not executable. Otherwise it sets restarting_
 * and ends the loop with code 0. on_exit, which runs after the loop, then marks descriptors
 * close-on-exec, clears the signal mask and replaces the process image with the saved path.
 */
#include "desktop/plugins/process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace gantrove::desktop::plugins {
namespace {

// Marks every descriptor from 3 on close-on-exec, including any a library opened without it.
void close_all_on_exec() {
  // The CLOEXEC flag only marks descriptors, so they stay usable until the exec; starting at 3
  // keeps standard input, output and error.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  DIR* dir = ::opendir("/proc/self/fd");  // kernels before 5.11
  if (!dir) return;
  // The directory's own descriptor is skipped because closedir closes it.
  int own = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    // "." and ".." parse as 0, and the fd > 2 test skips them.
    int fd = std::atoi(entry->d_name);
    if (fd > 2 && fd != own) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  ::closedir(dir);
}

std::string cannot_start(const std::string& path, int error) {
  return "The executable " + path + " cannot be started (" + std::strerror(error) + ").";
}

class ProcessPlugin final : public Plugin {
 public:
  std::string name() const override { return "process"; }

  void on_build(App&) override {
    // Saved now: once an update has been moved over the file, the link names a deleted file.
    std::error_code ec;
    // On failure ec absorbs the error, executable_ stays empty, and any restart is refused.
    executable_ = std::filesystem::read_symlink("/proc/self/exe", ec);
  }

  bool handle(std::string_view command, Invocation& inv) override {
    if (command == "exit") {
      exit(inv);
    } else if (command == "restart") {
      auto asked = request_restart(*inv.app);
      if (asked)
        inv.responder->resolve(nullptr);
      else
        inv.responder->reject(asked.error());
    } else {
      return false;
    }
    return true;
  }

  void exit(Invocation& inv) {
    auto code = take_argument<std::int32_t>(inv, "code");
    if (!code) {
      inv.responder->reject(code.error());
      return;
    }
    // The page is answered before the loop is asked to end.
    inv.responder->resolve(nullptr);
    inv.app->exit(*code);
  }

  std::expected<void, std::string> request_restart(App& app) {
    if (executable_.empty()) return std::unexpected(std::string("The executable's path is unknown."));
    // Checked now, so a missing or non-executable file is refused while the application keeps
    // running.
    if (::access(executable_.c_str(), X_OK) != 0) return std::unexpected(cannot_start(executable_, errno));
    // Set before exit so that on_exit sees it.
    restarting_.store(true);
    app.exit(0);
    return {};
  }

  std::expected<void, std::string> on_exit(App&) override {
    if (!restarting_.load()) return {};
    close_all_on_exec();
    sigset_t none;
    sigemptyset(&none);
    // The signal mask survives exec, so clearing it starts the new image with no blocked signals.
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    char* argv[] = {executable_.data(), nullptr};
    ::execv(executable_.c_str(), argv);
    return std::unexpected(cannot_start(executable_, errno));
  }

 private:
  std::string executable_;              // written once, before the loop runs
  std::atomic<bool> restarting_{false};  // may be asked for from a worker thread
};

}  // namespace

std::unique_ptr<Plugin> make_process_plugin() { return std::make_unique<ProcessPlugin>(); }

std::expected<void, std::string> restart(App& app) {
  // The cast is null when no plugin named "process" is registered or it is of another class.
  auto* plugin = dynamic_cast<ProcessPlugin*>(app.plugin("process"));
  if (!plugin) return std::unexpected(std::string("The process plugin is not registered."));
  return plugin->request_restart(app);
}

}  // namespace gantrove::desktop::plugins
