// Without an X11 display nothing claims success: sends fail, registrations are refused.
#include "input/global_shortcut.hpp"
#include "input/injector.hpp"
#include "recording_app.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

using namespace gantrove::input;
using namespace gantrove::input::testing;
using gantrove::desktop::Json;

namespace {
constexpr const char* kNoDisplay = "unix:64999";
}

TEST(NoDisplay, EveryKeyOperationFailsAsASendFailure) {
  auto injector = make_x11_injector(kNoDisplay);
  const std::string expected =
      "Simulate(\"no X11 display is available to receive key events\")";
  auto pressed = injector->press(keysym::kControlL);
  ASSERT_FALSE(pressed);
  EXPECT_EQ(pressed.error().debug(), expected);
  auto clicked = injector->click('k');
  ASSERT_FALSE(clicked);
  EXPECT_EQ(clicked.error().debug(), expected);
  EXPECT_FALSE(injector->release(keysym::kControlL));
}

TEST(NoDisplay, RegistrationIsRefusedAndNothingIsRegistered) {
  auto plugin = make_global_shortcut_plugin(
      [](ShortcutGrabber::Listener listener) { return make_x11_grabber(listener, kNoDisplay); });
  RecordingApp app;
  EXPECT_EQ(plugin->name(), "global-shortcut");

  auto registered = call_plugin(*plugin, app, "register", {{"shortcut", "CommandOrControl+K"}});
  ASSERT_TRUE(registered.handled && registered.answered);
  EXPECT_FALSE(registered.resolved);
  EXPECT_EQ(registered.value,
            "Could not register the shortcut \"CommandOrControl+K\": global shortcuts are not "
            "available (no X11 display is available).");

  auto asked = call_plugin(*plugin, app, "is_registered", {{"shortcut", "CommandOrControl+K"}});
  EXPECT_TRUE(asked.resolved);
  EXPECT_EQ(asked.value, false);

  auto cleared = call_plugin(*plugin, app, "unregister_all");
  EXPECT_TRUE(cleared.resolved);
  EXPECT_TRUE(cleared.value.is_null());

  EXPECT_FALSE(call_plugin(*plugin, app, "unregister").handled);
}

TEST(NoDisplay, BadArgumentsAreRefusedBeforeAnyGrab) {
  bool factory_called = false;
  auto plugin = make_global_shortcut_plugin([&](ShortcutGrabber::Listener) {
    factory_called = true;
    return std::expected<std::unique_ptr<ShortcutGrabber>, std::string>(
        std::unexpected(std::string("unused")));
  });
  RecordingApp app;
  struct Case {
    const char* command;
    Json args;
    const char* error_start;
  };
  const Case cases[] = {
      {"register", Json::object(), "invalid args `shortcut`"},
      {"register", {{"shortcut", 5}}, "invalid args `shortcut`"},
      {"register", {{"shortcut", "Ctrl+"}}, "The shortcut \"Ctrl+\" is not valid"},
      {"is_registered", {{"shortcut", "Hyper+K"}}, "The shortcut \"Hyper+K\" is not valid"},
  };
  for (const Case& c : cases) {
    auto answer = call_plugin(*plugin, app, c.command, c.args);
    ASSERT_TRUE(answer.answered) << c.command;
    EXPECT_FALSE(answer.resolved) << c.command;
    EXPECT_TRUE(answer.value.get<std::string>().starts_with(c.error_start)) << answer.value;
  }
  EXPECT_FALSE(factory_called);
}

// The page API: register/isRegistered/unregisterAll over the bridge, events routed by id.
TEST(PageScript, DrivesThePluginThroughTheBridge) {
  if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  auto plugin = make_global_shortcut_plugin();
  char path[] = "/tmp/gantrove-page-script-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::string script = plugin->page_script();
  ASSERT_EQ(write(fd, script.data(), script.size()), static_cast<ssize_t>(script.size()));
  close(fd);
  std::string command = std::string("node ") + GANTROVE_PAGE_SCRIPT_HARNESS + " " + path;
  int status = std::system(command.c_str());
  unlink(path);
  EXPECT_EQ(status, 0);
}
