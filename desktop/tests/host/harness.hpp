// Running the GTK/WebKit host in a test: a run with a time limit, pages that report values through
// an application command, work polled on the main loop while the run lasts, and a test program
// whose whole run has a time limit.
#pragma once

#include "desktop/builder.hpp"

#include <gtest/gtest.h>

#include <glib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace gantrove::desktop::testing {

// Collects what pages report; the handler also serves the commands a test adds.
struct Reports {
  std::mutex mutex;
  std::vector<Json> values;
  void add(Json v) {
    std::lock_guard g(mutex);
    values.push_back(std::move(v));
  }
};

// Main-loop sources of the current run, removed when the run ends.
inline std::vector<guint>& run_sources() {
  static std::vector<guint> sources;
  return sources;
}

// Runs the application with a time limit: a run that does not finish by itself ends with 124. The
// limit only ends a hang: a run ends as soon as its work is done, and on a loaded machine (or one
// held to two cores, running other window suites beside it) a run takes many times as long as
// on a quiet one.
inline int run_app(Builder& builder, Context context, std::function<void(App&)> setup = {},
                   int seconds = 180) {
  builder.setup([setup, seconds](App& app) {
    run_sources().push_back(g_timeout_add_seconds(
        seconds,
        [](gpointer p) -> gboolean {
          std::fprintf(stderr, "host test: time limit reached\n");
          static_cast<App*>(p)->exit(124);
          return G_SOURCE_CONTINUE;
        },
        &app));
    if (setup) setup(app);
  });
  auto result = builder.run(std::move(context));
  for (guint id : run_sources()) g_source_remove(id);
  run_sources().clear();
  EXPECT_TRUE(result.has_value()) << (result ? "" : result.error());
  return result.value_or(-1);
}

// A handler serving "report" (ends the run after `expected` reports) and the test's commands.
inline InvokeHandler reporting_handler(Reports& reports, std::size_t expected,
                                       std::function<bool(Invocation&)> more = {}) {
  return [&reports, expected, more](Invocation& inv) {
    if (inv.command == "report") {
      reports.add(inv.args.value("value", Json()));
      inv.responder->resolve(nullptr);
      std::lock_guard g(reports.mutex);
      if (reports.values.size() >= expected) inv.app->exit(0);
      return true;
    }
    return more ? more(inv) : false;
  };
}

// Runs `fn` on the main loop every `ms` until it answers true or the run ends.
inline void poll(int ms, std::function<bool()> fn) {
  struct Box {
    std::function<bool()> fn;
    bool done = false;
  };
  run_sources().push_back(g_timeout_add_full(
      G_PRIORITY_DEFAULT, ms,
      [](gpointer p) -> gboolean {
        auto* box = static_cast<Box*>(p);
        if (!box->done) box->done = box->fn();
        return G_SOURCE_CONTINUE;  // removed when the run ends
      },
      new Box{std::move(fn)}, [](gpointer p) { delete static_cast<Box*>(p); }));
}

// main() of a host test program. The whole run has a time limit of its own, set below the test's
// ctest TIMEOUT: a hang ends the process with a failure that names `program`.
inline int run_all_tests(int argc, char** argv, const char* program, int seconds) {
  ::testing::InitGoogleTest(&argc, argv);
  std::thread([program, seconds] {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    std::fprintf(stderr, "%s: time limit of the whole run reached\n", program);
    std::_Exit(3);
  }).detach();
  return RUN_ALL_TESTS();
}

}  // namespace gantrove::desktop::testing
