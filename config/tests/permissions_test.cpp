/*
 * These tests check the grants that capabilities() builds: which window labels may call which
 * plugin commands, and which URLs the HTTP fetch and opener commands accept from the main window
 * and from a game window. They also pin the order and size of the scope lists, and check that
 * Builder::dispatch refuses a game window's forbidden call with the framework's sentence instead
 * of the plugin's answer. Every test reads one shared authority. dispatch() wraps a single
 * invocation with echo plugins and an application handler, then returns the responder's one
 * answer.
 */
#include "config/permissions.hpp"

#include "desktop/builder.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace gantrove::config {
namespace {

// A function-local static, so the authority is built from capabilities() on first use and every
// test after that reads the same object.
const desktop::PermissionAuthority& authority() {
  static const desktop::PermissionAuthority a(capabilities());
  return a;
}

// The game-window label used throughout. The grants test shows that "gantrove-gamex" is refused,
// so the game group does not match every label that merely starts with "gantrove-game".
constexpr const char* kGame = "gantrove-game-42";
// The maker API prefix. main_http_scope() starts with this text plus "*", and it is the whole of
// game_http_scope().
const std::string kApi = "https://" + std::string(kMakerHost) + "/Gantrove/api/";

TEST(HttpScope, MainWindowAndGameWindows) {
  struct Case {
    std::string url;
    bool main;
    bool game;
  };
  const Case cases[] = {
      {kApi + "session?x=1", true, true},
      {"https://" + std::string(kMakerHost) + "/Gantrove/apix", true, false},
      {"https://" + std::string(kMakerHost) + "/Gantrove/api/../latest.json", true, false},
      {"https://" + std::string(kMakerHost) + "/Gantrove/api/%2e%2e/latest.json", true, false},
      {"http://" + std::string(kMakerHost) + "/Gantrove/api/x", false, false},
      // private and link-local ranges, any port
      {"http://10.0.0.1/json/state", true, false},
      {"http://10.255.1.2:8080/x", true, false},
      {"http://192.168.1.50/json", true, false},
      {"http://192.169.1.50/json", false, false},
      {"http://172.16.0.1:81/", true, false},
      {"http://172.31.255.255/", true, false},
      {"http://172.15.0.1/", false, false},
      {"http://172.32.0.1/", false, false},
      {"http://169.254.10.20/", true, false},
      {"http://127.0.0.1:47321/overlay", true, false},
      {"http://127.0.0.2:47321/overlay", false, false},
      {"http://localhost:1420/", true, false},
      {"http://4.3.2.1/", true, false},
      {"http://4.3.2.2/", false, false},
      {"http://wled-kitchen.local/json", true, false},
      {"http://a.b.local:8123/api/states", true, false},
      {"http://local/", false, false},
      {"http://printer.localdomain/", false, false},
      // look-alikes and userinfo tricks are judged by the real host
      {"http://10.1.2.3.evil.example/", false, false},
      {"http://192.168.0.1.nip.example/", false, false},
      {"http://10.0.0.1@evil.example/", false, false},
      {"http://evil.example#@10.0.0.1/", false, false},
      {"http://evil.example\\@10.0.0.1/", false, false},
      {"http://10.0.0.1\\@evil.example/", false, false},  // to libcurl the host is evil.example
      {"https://" + std::string(kMakerHost) + "/x\\..\\Gantrove/api/y", false, false},
      {"http://user:pw@10.0.0.1/", true, false},
      {"http://0x0a.1/", true, false},  // 10.0.0.1 in hexadecimal notation
      {"HTTP://10.0.0.1./", true, false},
      {"http://%31%30.0.0.1/", true, false},
      {"http://localhost.:1420/", false, false},
      {"http://printer.local./", false, false},
      {"http://[::ffff:10.0.0.1]/", false, false},
      {"http://evil.local.example/", false, false},
      // plain http on a public address, other schemes, garbage
      {"http://example.com/", false, false},
      {"http://8.8.8.8/", false, false},
      {"http://[::1]:8080/", false, false},
      {"ws://127.0.0.1:1234/", false, false},
      {"file:///etc/passwd", false, false},
      {"not a url", false, false},
      // https goes anywhere from the main window
      {"https://homeassistant.example:8123/api/states", true, false},
      {"https://8.8.8.8/", true, false},
      {"https://[2001:db8::1]/", true, false},
  };
  for (const auto& c : cases) {
    // The table has no case names, so the trace names the URL that failed.
    SCOPED_TRACE(c.url);
    EXPECT_EQ(authority().url_allowed("main", "plugin:http|fetch", c.url), c.main);
    EXPECT_EQ(authority().url_allowed(kGame, "plugin:http|fetch", c.url), c.game);
  }
}

TEST(HttpScope, ListsInTheirOrder) {
  auto b = main_http_scope();
  ASSERT_EQ(b.size(), 25u);
  EXPECT_EQ(b[0], kApi + "*");
  EXPECT_EQ(b[1], "http://10.*.*.*:*/*");
  EXPECT_EQ(b[2], "http://192.168.*.*:*/*");
  EXPECT_EQ(b[3], "http://172.16.*.*:*/*");
  EXPECT_EQ(b[18], "http://172.31.*.*:*/*");
  EXPECT_EQ(b[19], "http://169.254.*.*:*/*");
  EXPECT_EQ(b[20], "http://127.0.0.1:*/*");
  EXPECT_EQ(b[21], "http://localhost:*/*");
  EXPECT_EQ(b[22], "http://4.3.2.1:*/*");
  EXPECT_EQ(b[23], "http://*.local:*/*");
  EXPECT_EQ(b[24], "https://*/*");
  EXPECT_EQ(game_http_scope(), std::vector<std::string>{b[0]});
  EXPECT_EQ(opener_scope().size(), 4u);
}

// The main window may open only the listed addresses. A game window opens none of them, because
// open_url is not in its grants.
TEST(OpenerScope, OnlyListedAddressesOpen) {
  const std::string maker = "https://" + std::string(kMakerHost);
  struct Case {
    std::string url;
    bool allowed;
  };
  const Case cases[] = {
      {maker + "/Gantrove/account/", true},
      {maker + "/Gantrove/account/billing?tab=plan", true},
      {maker + "/Gantrove/account.html", true},
      {maker + "/Gantrove/account.html?state=abc", true},
      {maker + "/Gantrove/accounts", false},
      {maker + "/Gantrove/", false},
      {"http://" + std::string(kMakerHost) + "/Gantrove/account/", false},
      {"https://" + std::string(kMyInstantsHost) + "/en/instant/bruh/", true},
      {"https://myinstants.com.evil.example/", false},
      {std::string(kSoundCatalogueRepository) + "/blob/main/README.md", true},
      {"https://discord.example/invite/gantrove", false},
      {"https://github.com/someone-else/repo", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(authority().url_allowed("main", "plugin:opener|open_url", c.url), c.allowed);
    EXPECT_FALSE(authority().url_allowed(kGame, "plugin:opener|open_url", c.url));
  }
}

// Three groups: commands both windows hold, commands only main holds, and commands neither holds.
// window|close and window|set_size are refused even though other window commands are granted, so
// grants are per command, not per plugin.
TEST(Grants, GameWindowsGetTheSharedSetOnly) {
  for (const char* command :
       {"plugin:app|version", "plugin:app|framework_version", "plugin:event|listen", "plugin:event|emit_to",
        "plugin:path|join", "plugin:image|from_bytes", "plugin:resources|close", "plugin:menu|popup",
        "plugin:tray|set_tooltip", "plugin:webview|webview_size", "plugin:window|is_always_on_top",
        "plugin:window|set_always_on_top", "plugin:http|fetch", "plugin:http|fetch_cancel_body",
        "plugin:keyring|get_password", "plugin:keyring|delete_secret"}) {
    SCOPED_TRACE(command);
    EXPECT_TRUE(authority().allows("main", command));
    EXPECT_TRUE(authority().allows(kGame, command));
  }
  for (const char* command :
       {"plugin:deep-link|get_current", "plugin:global-shortcut|is_registered",
        "plugin:global-shortcut|register", "plugin:global-shortcut|unregister_all", "plugin:opener|open_url",
        "plugin:opener|open_path", "plugin:process|exit", "plugin:process|restart", "plugin:updater|check",
        "plugin:updater|download", "plugin:updater|install", "plugin:updater|download_and_install",
        "plugin:webview|create_webview_window", "plugin:window|set_focus"}) {
    SCOPED_TRACE(command);
    EXPECT_TRUE(authority().allows("main", command));
    EXPECT_FALSE(authority().allows(kGame, command));
  }
  for (const char* command : {"plugin:window|close", "plugin:window|set_size", "plugin:global-shortcut|unregister",
                              "plugin:shell|execute", "plugin:fs|read_file"}) {
    SCOPED_TRACE(command);
    EXPECT_FALSE(authority().allows("main", command));
    EXPECT_FALSE(authority().allows(kGame, command));
  }
  // Labels outside the two groups get nothing.
  EXPECT_FALSE(authority().allows("gantrove-gamex", "plugin:app|version"));
  EXPECT_FALSE(authority().allows("other", "plugin:event|listen"));
  // An empty label matches neither group.
  EXPECT_FALSE(authority().allows("", "plugin:event|listen"));
}

// A plugin that answers every command it is handed, to see which calls get past the check.
class EchoPlugin : public desktop::Plugin {
 public:
  explicit EchoPlugin(std::string name) : name_(std::move(name)) {}
  std::string name() const override { return name_; }
  // Echoes "<plugin name>|<command>", where the command has already lost its "plugin:<name>|"
  // prefix. A resolved "window|set_always_on_top" therefore shows that the call passed the check
  // and reached this plugin.
  bool handle(std::string_view command, desktop::Invocation& inv) override {
    inv.responder->resolve(name_ + "|" + std::string(command));
    return true;
  }

 private:
  std::string name_;
};

// What the responder's sink received: whether the call was resolved, and the answer value.
struct Outcome {
  bool resolved = false;
  desktop::Json value;
};

// Each call builds fresh echo plugins for seven names. The handler takes only "overlay_source_url"
// and answers with the caller's label; any other name goes back to dispatch as not taken.
Outcome dispatch(const std::string& label, const std::string& command) {
  std::vector<std::unique_ptr<desktop::Plugin>> plugins;
  for (const char* name : {"opener", "updater", "process", "global-shortcut", "webview", "window", "http"})
    plugins.push_back(std::make_unique<EchoPlugin>(name));
  desktop::InvokeHandler handler = [](desktop::Invocation& inv) {
    if (inv.command != "overlay_source_url") return false;
    inv.responder->resolve("app command from " + inv.window_label);
    return true;
  };
  // The sink keeps its own reference to this shared slot, so it holds the answer after dispatch
  // returns, whichever owner lets go last.
  auto outcome = std::make_shared<std::optional<Outcome>>();
  desktop::Invocation inv;
  inv.command = command;
  inv.window_label = label;
  inv.responder = std::make_shared<desktop::Responder>(
      [outcome](bool ok, desktop::Json v) { *outcome = Outcome{ok, std::move(v)}; });
  desktop::Builder::dispatch(inv, handler, plugins, authority());
  // inv still holds the responder here, so its destructor's fallback rejection has not run yet. An
  // empty slot therefore means dispatch gave no answer synchronously, and value_or then yields an
  // unresolved Outcome.
  EXPECT_TRUE(outcome->has_value());
  return outcome->value_or(Outcome{});
}

TEST(Grants, DispatchRefusesGameWindowsBeforeThePluginRuns) {
  for (const char* command : {"plugin:opener|open_url", "plugin:opener|open_path", "plugin:updater|check",
                              "plugin:updater|download_and_install", "plugin:process|exit",
                              "plugin:process|restart", "plugin:global-shortcut|register",
                              "plugin:webview|create_webview_window"}) {
    SCOPED_TRACE(command);
    Outcome game = dispatch(kGame, command);
    EXPECT_FALSE(game.resolved);
    // For example: plugin:opener|open_url not allowed on window "gantrove-game-42".
    EXPECT_EQ(game.value, std::string(command) + " not allowed on window \"" + kGame + "\"");
    EXPECT_TRUE(dispatch("main", command).resolved);
  }
  // A game window's shared-set commands reach the echo plugin unchanged.
  Outcome on_top = dispatch(kGame, "plugin:window|set_always_on_top");
  EXPECT_TRUE(on_top.resolved);
  EXPECT_EQ(on_top.value, "window|set_always_on_top");
  EXPECT_TRUE(dispatch(kGame, "plugin:http|fetch").resolved);

  // Application commands are open to every window.
  for (const char* label : {"main", kGame}) {
    Outcome app = dispatch(label, "overlay_source_url");
    EXPECT_TRUE(app.resolved);
    EXPECT_EQ(app.value, std::string("app command from ") + label);
  }
  // The handler does not take this name and no plugin owns it, so dispatch refuses it as an
  // unknown command.
  EXPECT_FALSE(dispatch(kGame, "no_such_command").resolved);
}

}  // namespace
}  // namespace gantrove::config
