/*
 * Assembles the desktop application and runs it. startup_builder registers the shared states, the
 * plugins and the command handler, plus a setup hook that starts the overlay server and admits its
 * page as a frame. run_with fixes the launch arguments, builds the builder first, then creates the
 * context on a worker thread with an 8 MiB stack, and only then runs. Failure while creating the
 * context, or a failed run, ends the process through fatal with code 101 and one line on standard
 * error.
 */
#include "app/run.hpp"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "app/commands.hpp"
#include "app/second_instance.hpp"
#include "app/state.hpp"
#include "config/origins.hpp"
#include "desktop/builder.hpp"
#include "desktop/launch.hpp"
#include "desktop/plugins/deep_link.hpp"
#include "desktop/plugins/http.hpp"
#include "desktop/plugins/keyring.hpp"
#include "desktop/plugins/opener.hpp"
#include "desktop/plugins/process.hpp"
#include "desktop/plugins/single_instance.hpp"
#include "desktop/plugins/updater.hpp"
#include "input/global_shortcut.hpp"
#include "live_session/manager.hpp"
#include "overlay_server/server.hpp"
#include "overlay_server/state.hpp"

namespace gantrove::app {
namespace {

// 8 * 1024 * 1024 = 8388608 bytes, the "8MiB" named in the thread-creation failure message.
constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// A fatal stop: one line on standard error, exit code 101, no unwinding of other threads.
[[noreturn]] void fatal(std::string message) {
  // For example, "bad\r\nthing" is printed as "bad  thing", so a multi-line error still appears on
  // a single stderr line.
  std::ranges::replace(message, '\n', ' ');
  std::ranges::replace(message, '\r', ' ');
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  // _exit runs no atexit handlers or static destructors and flushes no stdio buffers, which is why
  // stderr is flushed by hand just before.
  _exit(101);
}

// Carries the factory to the worker thread and brings back either the context or the failure text.
// The caller reads it only after pthread_join, which orders the worker's writes before those
// reads.
struct ContextJob {
  std::function<desktop::Context()> make;
  std::optional<desktop::Context> context;
  std::string failure;
};

// Thread start routine: every exception is caught here and turned into failure text, so none
// leaves the thread.
void* build_context(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->context = job->make();
  } catch (const std::exception& e) {
    job->failure = e.what();
  } catch (...) {
    job->failure = "unknown failure";
  }
  return nullptr;
}

// The caller blocks in pthread_join, so this behaves like a direct call to make, only on a thread
// whose stack is kContextStackBytes.
desktop::Context make_context_on_big_stack(std::function<desktop::Context()> make) {
  ContextJob job{std::move(make), std::nullopt, {}};
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kContextStackBytes) != 0 ||
      pthread_create(&thread, &attr, &build_context, &job) != 0) {
    // This covers any failing step: attribute init, setting the stack size or creating the thread.
    fatal("unable to create thread with 8MiB stack");
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  // The context is empty only when make threw; failure then holds e.what(), or "unknown failure"
  // for a non-standard exception.
  if (!job.context) {
    fatal("Gantrove could not start: the generated application context failed during its creation: " +
          job.failure);
  }
  return std::move(*job.context);
}

// The overlay editor shows the server's overlay page in a frame: once the server has bound, its
// "/overlay" may load in frames (never as a window's page).
void admit_overlay_preview(desktop::App& app, overlay::OverlayServerState& state) {
  // The port stays empty when the record is poisoned or holds no port because the server did not
  // bind; nothing is admitted then.
  std::optional<std::uint16_t> port;
  {
    auto record = state.port.lock();
    if (!record.poisoned()) port = *record;
  }
  if (port) app.allow_frame_page("http://127.0.0.1:" + std::to_string(*port) + "/overlay");
}

}  // namespace

// For example, temp_dir "/tmp" and pid 4242 give "/tmp/gantrove-obs-audio-4242"; the pid keeps the
// directories of separate processes apart.
std::filesystem::path media_store_dir(const std::filesystem::path& temp_dir, long pid) {
  return temp_dir / ("gantrove-obs-audio-" + std::to_string(pid));
}

desktop::Builder startup_builder(const std::vector<std::string>& launch_args, TestHooks hooks) {
  std::error_code ec;
  auto temp = std::filesystem::temp_directory_path(ec);
  // The error_code overload reports failure, for instance a temp path that is not a directory,
  // without throwing; "/tmp" is used instead.
  if (ec) temp = "/tmp";
  auto overlay_state = std::make_shared<overlay::OverlayServerState>(media_store_dir(temp, getpid()));
  auto live = std::make_shared<live_session::LiveConnectionManager>();

  desktop::Builder builder;
  // on_second_instance appends each later launch's arguments to this queue, and the
  // take_second_instance_arguments command drains it.
  builder.emplace<SecondInstanceQueue>();
  builder.manage(overlay_state);
  builder.manage(live);

  // on_second_instance is the callback for a later launch of the program.
  builder.plugin(desktop::plugins::make_single_instance_plugin(&on_second_instance, launch_args));
  builder.plugin(input::make_global_shortcut_plugin());
  // Test plugins come after the built-in input plugin and before the updater and the rest.
  for (auto& plugin : hooks.plugins) builder.plugin(std::move(plugin));
  if (hooks.commands) {
    // The test handler is asked first; the application's invoke_handler runs only when the test
    // handler returns false. mutable allows calling the moved-in callable through a non-const
    // operator().
    builder.invoke_handler([test = std::move(hooks.commands)](desktop::Invocation& inv) mutable {
      return test(inv) || invoke_handler(inv);
    });
  } else {
    builder.invoke_handler(&invoke_handler);
  }
  // The setup hook owns the second handle and passes it on to the server's threads; it always
  // reports success, whether or not the server could bind. A soft descriptor limit that cannot be
  // raised leaves the usual one, which serves as before.
  overlay::OverlayServerOptions server;
  server.upload_origins.assign(config::kUploadOrigins.begin(), config::kUploadOrigins.end());
  // Without a hook, the server keeps the port that OverlayServerOptions holds by default.
  if (hooks.overlay_port) server.port = *hooks.overlay_port;
  // The hook captures the shared state and the options by value, so it does not depend on this
  // function's locals. admit_overlay_preview reads the port record after the start call.
  builder.setup([overlay_state, server = std::move(server)](desktop::App& app) {
    (void)overlay::raise_open_file_limit();
    overlay::start_overlay_server_on(overlay_state, server);
    admit_overlay_preview(app, *overlay_state);
  });
  builder.plugin(desktop::plugins::make_updater_plugin());
  builder.plugin(desktop::plugins::make_process_plugin());
  builder.plugin(desktop::plugins::make_http_plugin());
  builder.plugin(desktop::plugins::make_opener_plugin());
  // The deep-link plugin gets the same launch arguments as the single-instance plugin.
  builder.plugin(desktop::plugins::make_deep_link_plugin(launch_args));
  builder.plugin(desktop::plugins::make_keyring_plugin());
  return builder;
}

int run_with(std::function<desktop::Context()> make_context, TestHooks hooks) {
  // Taken before hooks is moved into startup_builder. value_or evaluates
  // desktop::launch_arguments() even when the hook supplies arguments.
  auto launch_args = hooks.launch_args.value_or(desktop::launch_arguments());
  desktop::Builder builder = startup_builder(launch_args, std::move(hooks));
  // The context is built only after every registration on the builder.
  desktop::Context context = make_context_on_big_stack(std::move(make_context));
  auto result = builder.run(std::move(context));
  // On failure the error text is appended, e.g. "Gantrove could not run: <error>"; otherwise the
  // run's exit code is returned.
  if (!result) fatal("Gantrove could not run: " + result.error());
  return *result;
}

}  // namespace gantrove::app
