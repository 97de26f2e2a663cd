// The host's plugins with the application's grants, driven from test pages: the opener with the
// system's default handlers (a recording handler made by the test), the credential store on a
// private keyring, the process exit, and what a game window is refused.
#include "host_support.hpp"
#include "wait.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>

namespace gantrove::app::testing {
namespace {

namespace fs = std::filesystem;

// Makes a recording program the default handler of https and plain-text files in this
// session's private XDG directories. Each start appends "<argument count> <first argument>".
fs::path install_recording_handler() {
  // Relies on the session having set both variables. The recording program and its log live in the
  // private data directory.
  fs::path data = std::getenv("XDG_DATA_HOME"), config = std::getenv("XDG_CONFIG_HOME");
  fs::path log = data / "opened.log", program = data / "record";
  std::ofstream(program) << "#!/bin/sh\nprintf '%s %s\\n' \"$#\" \"$1\" >> '" << log.native() << "'\n";
  // owner_all gives the owner execute permission, so the script can be run as a handler.
  fs::permissions(program, fs::perms::owner_all);
  fs::create_directories(data / "applications");
  // "%u" passes exactly one URL or path per start. MimeType claims https links and plain-text
  // files.
  std::ofstream(data / "applications" / "gantrove-test-recorder.desktop")
      << "[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\nExec=" << program.native()
      << " %u\nMimeType=x-scheme-handler/https;text/plain;\n";
  fs::create_directories(config);
  // mimeapps.list makes the recorder the default handler for both types within this session's
  // configuration.
  std::ofstream(config / "mimeapps.list") << "[Default Applications]\n"
                                             "x-scheme-handler/https=gantrove-test-recorder.desktop\n"
                                             "text/plain=gantrove-test-recorder.desktop\n";
  return log;
}

// Handlers may finish in any order, so lines are compared as a multiset, which still counts
// duplicates.
std::multiset<std::string> lines_of(const std::string& text) {
  std::multiset<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  return lines;
}

// The game window tries what only the main window may do, and what every window may.
constexpr const char* kGamePage = R"(<script>
(async () => {
  const calls = [
    ['plugin:opener|open_url', { url: 'https://www.myinstants.com/' }],
    ['plugin:opener|open_path', { path: '/tmp' }],
    ['plugin:process|exit', { code: 3 }],
    ['plugin:process|restart', {}],
    ['plugin:deep-link|get_current', {}],
    ['plugin:keyring|get_password', { service: 'app.gantrove.desktop', user: 'nobody' }],
  ];
  const r = {};
  for (const [cmd, args] of calls) r[cmd] = await settle(G.invoke(cmd, args));
  report({ game: r });
})();
</script>)";

TEST(HostPlugins, OpenerUsesTheDefaultHandlersWithinTheGrants) {
  fs::path log = install_recording_handler();
  // The space, quote and ampersand in the name check that the path reaches the handler as one
  // unchanged argument.
  fs::path file = fs::path(std::getenv("XDG_DATA_HOME")) / "stream notes 'A&B'.txt";
  std::ofstream(file) << "notes\n";
  // The expected log shows only the space encoded, as %20. The semicolon, "$(id)" and "&" arrive
  // literally, so nothing is run through a shell.
  const std::string allowed = "https://www.myinstants.com/en/search/?name=air horn;$(id)&page=2";

  Reports reports;
  // Two reports are awaited, one from each window. The test's open_game command opens game.html in
  // a second window that copies the main window's settings under the label "gantrove-game-wheel".
  Builder builder = app_builder({GANTROVE_EXECUTABLE}, reports, 2, [](Invocation& inv) {
    if (inv.command != "open_game") return false;
    desktop::WindowConfig game = config::main_window();
    game.label = "gantrove-game-wheel";
    game.url = "game.html";
    auto made = inv.app->create_window(game);
    made ? inv.responder->resolve(nullptr) : inv.responder->reject(made.error());
    return true;
  });
  // Only the plain _blank click and the ctrl-click on an empty target are expected in the log. The
  // click whose default the page prevents, the alt-click and the link outside the allowed site
  // open nothing.
  std::string page = R"(<script>
const open = (cmd, args) => settle(G.invoke('plugin:opener|' + cmd, args));
function click(href, options = {}, target = '_blank', takenByPage = false) {
  const a = document.createElement('a');
  a.href = href;
  a.target = target;
  document.body.appendChild(a);
  if (takenByPage) a.addEventListener('click', e => e.preventDefault());
  a.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...options }));
}
window.addEventListener('DOMContentLoaded', async () => {
  const r = {};
  r.allowed = await open('open_url', { url: )" + Json(allowed).dump() + R"( });
  r.outside = await open('open_url', { url: 'https://discord.gg/gantrove' });
  r.plainHttp = await open('open_url', { url: 'http://www.myinstants.com/' });
  r.noUrl = await open('open_url', {});
  r.file = await open('open_path', { path: )" + Json(file.native()).dump() + R"( });
  r.relative = await open('open_path', { path: 'notes.txt' });
  r.missing = await open('open_path', { path: '/nonexistent/notes.txt' });
  click('https://www.myinstants.com/clicked');
  click('https://www.myinstants.com/held', { ctrlKey: true }, '');
  click('https://www.myinstants.com/taken', {}, '_blank', true);
  click('https://www.myinstants.com/alt', { altKey: true });
  click('https://discord.gg/outside');
  await G.invoke('open_game');
  report({ main: r });
});
</script><body></body>)";
  EXPECT_EQ(run_app(builder, app_context({{"index.html", page}, {"game.html", kGamePage}})), 0);
  ASSERT_EQ(reports.values.size(), 2u);
  // The two windows report independently, so each report is picked out by its key rather than by
  // position.
  Json main = reports.values[0].contains("main") ? reports.values[0]["main"] : reports.values[1]["main"];
  Json game = reports.values[0].contains("game") ? reports.values[0]["game"] : reports.values[1]["game"];

  const Json opened = Json::parse(R"({"ok": true, "value": null})");
  EXPECT_EQ(main["allowed"], opened);
  // URLs outside the allowed site, and the same site over plain http, are refused with the same
  // message form.
  EXPECT_EQ(main["outside"]["value"], "Not allowed to open url https://discord.gg/gantrove");
  EXPECT_EQ(main["plainHttp"]["value"], "Not allowed to open url http://www.myinstants.com/");
  EXPECT_EQ(main["noUrl"]["value"],
            "invalid args `url` for command `plugin:opener|open_url`: missing required key url");
  EXPECT_EQ(main["file"], opened);
  // Relative and missing paths fail. Only the start of the message is checked, because the rest
  // comes from the system.
  EXPECT_EQ(main["relative"]["ok"], false);
  EXPECT_TRUE(main["relative"]["value"].get<std::string>().starts_with("Could not open notes.txt: "))
      << main["relative"];
  EXPECT_EQ(main["missing"]["ok"], false);
  EXPECT_TRUE(main["missing"]["value"].get<std::string>().starts_with("Could not open /nonexistent/notes.txt: "))
      << main["missing"];

  // The game window is refused the opener, process and deep-link commands, but the keyring read
  // below succeeds.
  for (const char* cmd : {"plugin:opener|open_url", "plugin:opener|open_path", "plugin:process|exit",
                          "plugin:process|restart", "plugin:deep-link|get_current"}) {
    EXPECT_EQ(game[cmd]["value"], std::string(cmd) + " not allowed on window \"gantrove-game-wheel\"");
  }
  EXPECT_EQ(game["plugin:keyring|get_password"]["ok"], true) << "every window may use the credential store";

  // Each handler got exactly one argument: the URL as parsed; the file as GIO hands a local file
  // to a handler, by its path.
  const std::multiset<std::string> expected = {
      "1 https://www.myinstants.com/en/search/?name=air%20horn;$(id)&page=2",
      "1 " + file.native(),
      "1 https://www.myinstants.com/clicked",
      "1 https://www.myinstants.com/held",
  };
  // The handlers run on their own; wait for as many as were expected (a minute only stops a hang).
  test::eventually([&] { return lines_of(read_file(log)).size() >= expected.size(); }, std::chrono::seconds(60));
  // Gives any handler that was not expected 300 ms to show up in the log before the exact
  // comparison.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // nothing more arrives
  EXPECT_EQ(lines_of(read_file(log)), expected);
}

TEST(HostPlugins, CredentialStoreRoundTripAndProcessExit) {
  Reports reports;
  Builder builder = app_builder({GANTROVE_EXECUTABLE}, reports, 2);
  // The steps run in order against one service, so each result depends on the earlier ones. The
  // page reports before calling exit, so the report is recorded before the process ends.
  const char* page = R"(<script>
const K = (cmd, args) => settle(G.invoke('plugin:keyring|' + cmd, { service: 'app.gantrove.desktop', ...args }));
(async () => {
  const r = {};
  r.missingGet = await K('get_password', { user: 'account-session' });
  r.missingDelete = await K('delete_password', { user: 'account-session' });
  r.set = await K('set_password', { user: 'account-session', password: 'tök—en ✓' });
  r.get = await K('get_password', { user: 'account-session' });
  r.asBytes = await K('get_secret', { user: 'account-session' });
  r.otherUser = await K('get_password', { user: 'account-pkce' });
  r.otherService = await settle(G.invoke('plugin:keyring|get_password',
                                         { service: 'elsewhere', user: 'account-session' }));
  r.setSecret = await K('set_secret', { user: 'account-device', secret: [0, 255, 128, 10] });
  r.secret = await K('get_secret', { user: 'account-device' });
  r.notText = await K('get_password', { user: 'account-device' });
  r.badSecret = await K('set_secret', { user: 'account-device', secret: [256] });
  r.noUser = await settle(G.invoke('plugin:keyring|get_password', { service: 'app.gantrove.desktop' }));
  await K('set_password', { user: 'account-session', password: 'second' });
  r.replaced = await K('get_password', { user: 'account-session' });
  r.deleted = await K('delete_password', { user: 'account-session' });
  r.afterDelete = await K('get_password', { user: 'account-session' });
  r.deleteSecret = await K('delete_secret', { user: 'account-device' });
  r.deleteAgain = await K('delete_secret', { user: 'account-device' });
  r.badExit = await settle(G.invoke('plugin:process|exit', { code: 'soon' }));
  await report(r);
  G.invoke('plugin:process|exit', { code: 7 });
})();
</script>)";
  // The exit code of 7 comes from the page's final plugin:process|exit call.
  EXPECT_EQ(run_app(builder, app_context({{"index.html", page}})), 7) << "the process plugin's exit code";
  ASSERT_EQ(reports.values.size(), 1u);
  Json r = reports.values[0];
  auto ok = [](Json value) { return Json{{"ok", true}, {"value", std::move(value)}}; };
  EXPECT_EQ(r["missingGet"], ok(nullptr));
  // Reading a missing entry answers null, but deleting one fails with a "not found" message.
  EXPECT_EQ(r["missingDelete"]["ok"], false);
  EXPECT_NE(r["missingDelete"]["value"].get<std::string>().find("not found"), std::string::npos)
      << r["missingDelete"];
  EXPECT_EQ(r["set"], ok(nullptr));
  EXPECT_EQ(r["get"], ok("tök—en ✓"));
  Json utf8 = Json::array();
  // Builds the expected byte list from the UTF-8 encoding of the password, one number per byte.
  for (unsigned char c : std::string("tök—en ✓")) utf8.push_back(c);
  EXPECT_EQ(r["asBytes"], ok(utf8)) << "a password is stored as its UTF-8 bytes";
  EXPECT_EQ(r["otherUser"], ok(nullptr));
  EXPECT_EQ(r["otherService"], ok(nullptr));
  EXPECT_EQ(r["setSecret"], ok(nullptr));
  EXPECT_EQ(r["secret"], ok(Json::array({0, 255, 128, 10})));
  // Bytes 255 and 128 are not valid UTF-8, so reading them as a password fails.
  EXPECT_EQ(r["notText"], Json({{"ok", false}, {"value", "The stored credential is not text."}}));
  // 256 does not fit in a byte, so the whole secret is rejected.
  EXPECT_EQ(r["badSecret"]["value"],
            "invalid args `secret` for command `plugin:keyring|set_secret`: expected a list of bytes");
  EXPECT_EQ(r["noUser"]["value"],
            "invalid args `user` for command `plugin:keyring|get_password`: missing required key user");
  // Setting the password again replaces the old value.
  EXPECT_EQ(r["replaced"], ok("second"));
  EXPECT_EQ(r["deleted"], ok(nullptr));
  EXPECT_EQ(r["afterDelete"], ok(nullptr));
  EXPECT_EQ(r["deleteSecret"], ok(nullptr));
  // The second delete of the same secret fails because the first one already removed it.
  EXPECT_NE(r["deleteAgain"]["value"].get<std::string>().find("not found"), std::string::npos);
  EXPECT_EQ(r["badExit"]["value"],
            "invalid args `code` for command `plugin:process|exit`: expected a 32-bit integer");
}

}  // namespace
}  // namespace gantrove::app::testing
