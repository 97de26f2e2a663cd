// A later launch in the running copy, without windows: queued and announced; a poisoned queue
// drops the launch but still announces it.
#include "app/second_instance.hpp"
#include "app/state.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

using namespace gantrove;
using namespace gantrove::app;
using namespace gantrove::app::testing;
using desktop::Json;

// Every later launch emits "single-instance" with a null payload. The take command returns each
// launch's argument list in arrival order; the working directory and the third field do not appear
// in it.
TEST(SecondInstance, LaunchIsQueuedAndAnnouncedEvenWithoutAMainWindow) {
  FakeApp app;
  app.states().emplace<SecondInstanceQueue>();
  on_second_instance(app, {{"/usr/bin/gantrove"}, "/home/streamer", ""});
  on_second_instance(app, {{"/usr/bin/gantrove", "gantrove://auth/callback?code=x"}, "/", "token"});
  EXPECT_EQ(app.emitted, (std::vector<std::pair<std::string, Json>>{{"single-instance", nullptr},
                                                                      {"single-instance", nullptr}}));
  EXPECT_EQ(call(app, "take_second_instance_arguments").value,
            Json::parse(R"([["/usr/bin/gantrove"], ["/usr/bin/gantrove", "gantrove://auth/callback?code=x"]])"));

  app.emitted.clear();
  // Poisoning makes the queue refuse new arguments. The launch is still announced, and taking the
  // arguments resolves with an empty array rather than an error.
  app.state<SecondInstanceQueue>()->arguments.poison();
  on_second_instance(app, {{"/usr/bin/gantrove", "dropped"}, "/", ""});
  EXPECT_EQ(app.emitted.size(), 1u) << "announced although its arguments were dropped";
  auto answer = call(app, "take_second_instance_arguments");
  EXPECT_TRUE(answer.resolved);
  EXPECT_EQ(answer.value, Json::array());
}
