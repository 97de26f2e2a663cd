#include "app/run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace gantrove;

TEST(Startup, MediaStoreDirectoryIsTempJoinedWithPrefixAndPid) {
  EXPECT_EQ(app::media_store_dir("/tmp", 4120), std::filesystem::path("/tmp/gantrove-obs-audio-4120"));
}

TEST(StartupDeathTest, ContextFailureExitsWith101AndOneLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(app::run_with([]() -> desktop::Context { throw std::runtime_error("no assets\nat all"); }),
              ::testing::ExitedWithCode(101),
              ::testing::MatchesRegex("[^\n]*context failed during its creation: no assets at all\n"));
}
