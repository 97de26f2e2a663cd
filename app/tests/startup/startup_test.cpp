/*
 * Checks how run_with starts up and how it fails. A context factory that throws, or a context the
 * desktop layer rejects, makes the process print one line and exit with code 101. The factory runs
 * on a thread separate from the caller, and that thread has an 8 MiB stack. media_store_dir names
 * a per-process directory.
 */
#include "app/run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>

#include <stdexcept>
#include <string>

using namespace gantrove;

TEST(Startup, MediaStoreDirectoryIsTempJoinedWithPrefixAndPid) {
  // The process id is appended after a hyphen to the fixed prefix under the given temporary
  // directory.
  EXPECT_EQ(app::media_store_dir("/tmp", 4120), std::filesystem::path("/tmp/gantrove-obs-audio-4120"));
}

TEST(StartupDeathTest, ContextFailureExitsWith101AndOneLine) {
  // "threadsafe" reruns the test binary for each death test, which matters because run_with starts
  // its own thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The newline inside the exception text appears as a space, so the whole failure fits on one
  // line.
  EXPECT_EXIT(app::run_with([]() -> desktop::Context { throw std::runtime_error("no assets\nat all"); }),
              ::testing::ExitedWithCode(101),
              ::testing::MatchesRegex("[^\n]*context failed during its creation: no assets at all\n"));
}

// The context is built on a thread of its own with an 8 MiB stack (told through the failure).
TEST(StartupDeathTest, ContextIsBuiltOnItsOwnThreadWithAnEightMiBStack) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto main_thread = pthread_self();
  EXPECT_EXIT(app::run_with([main_thread]() -> desktop::Context {
                pthread_attr_t attr;
                std::size_t size = 0;
                pthread_getattr_np(pthread_self(), &attr);
                // 8388608 bytes is 8 × 1024 × 1024, so this stack size is reported through the
                // exception text that the death test matches.
                pthread_attr_getstacksize(&attr, &size);
                pthread_attr_destroy(&attr);
                bool own = !pthread_equal(pthread_self(), main_thread);
                throw std::runtime_error("stack " + std::to_string(size) + (own ? " own thread" : " main"));
              }),
              ::testing::ExitedWithCode(101), ::testing::HasSubstr("stack 8388608 own thread\n"));
}

// An error of the desktop layer while building the application is a fatal stop as well.
TEST(StartupDeathTest, FrameworkErrorExitsWith101AndOneLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A default-constructed Context has an application identifier that the desktop layer refuses.
  EXPECT_EXIT(app::run_with([] { return desktop::Context{}; }), ::testing::ExitedWithCode(101),
              ::testing::MatchesRegex("Gantrove could not run: the application identifier must be a "
                                      "plain directory name\n"));
}
