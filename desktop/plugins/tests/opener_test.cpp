// Opening local paths: a program is started directly in its own session and folder, without our
// descriptors; a launcher starts its application; only windows granted every local path reach it.
#include "desktop/context.hpp"
#include "desktop/plugins/opener.hpp"
#include "wait.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace gantrove::desktop;
using namespace gantrove::desktop::plugins;
namespace fs = std::filesystem;

namespace {

// A fixed number that the script can test through /proc/$$/fd/57.
constexpr int kLeakedFd = 57;

// A window-less application whose window "main" is granted every local path.
class OpenerApp final : public App {
 public:
  // Only window "main" is granted open_path, for any local path; other windows have no grant.
  OpenerApp() {
    Permission open_path;
    open_path.command = "plugin:opener|open_path";
    open_path.any_local_path = true;
    context_.permissions = PermissionAuthority({Capability{"main", {"main"}, {open_path}}});
  }
  void emit(std::string, Json) override {}
  void emit_to(std::string, std::string, Json) override {}
  void post_main(std::function<void()> fn) override { fn(); }
  std::expected<void, std::string> create_window(const WindowConfig&) override { return std::unexpected("none"); }
  bool has_window(std::string_view) const override { return false; }
  bool show_and_focus(std::string_view, std::string_view) override { return false; }
  std::vector<std::string> window_labels() const override { return {}; }
  void exit(int) override {}
  std::string data_dir() const override { return {}; }
  const Context* context() const override { return &context_; }

  // The answer of "open_path" from a window: null, or "refused: <sentence>".
  Json open(const std::string& path, const std::string& window = "main") {
    // Stays "no answer" if the responder is never called during handle.
    Json answer = "no answer";
    Invocation inv;
    inv.command = "plugin:opener|open_path";
    inv.window_label = window;
    inv.app = this;
    inv.args = Json{{"path", path}};
    inv.responder = std::make_shared<Responder>(
        [&](bool ok, Json v) { answer = ok ? v : Json("refused: " + v.get<std::string>()); });
    plugin_->handle("open_path", inv);
    return answer;
  }

 private:
  Context context_;
  std::unique_ptr<Plugin> plugin_ = make_opener_plugin();
};

class Opener : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so pattern then names the created directory.
    char pattern[] = "/tmp/gantrove-opener-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // Scripts live in tools so that the expected working directory differs from dir_.
    fs::create_directory(dir_ / "tools");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The shebang is added here; mode 0755 makes the script runnable, 0644 does not.
  fs::path script(const std::string& name, const std::string& body, bool executable = true) {
    fs::path path = dir_ / "tools" / name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), executable ? 0755 : 0644);
    return path;
  }

  // The file's text once it exists (the program runs on its own and makes it whole at once),
  // empty when it has not appeared within a minute.
  static std::string await_file(const fs::path& path) {
    // The result of eventually is ignored. If the file never appears, in fails to open and the
    // text returned is empty.
    gantrove::test::eventually([&] { return fs::exists(path); }, std::chrono::seconds(60));
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir_;
  OpenerApp app_;
};

TEST_F(Opener, AProgramStartsInItsFolderAndSessionWithoutArgumentsOrOurDescriptors) {
  // dup2 also leaves the copy at 57 without close-on-exec. Only the opener's own handling can keep
  // it from reaching the child.
  int leaked = open("/dev/null", O_RDONLY);  // not close-on-exec
  ASSERT_GE(leaked, 0);
  ASSERT_EQ(dup2(leaked, kLeakedFd), kLeakedFd);
  fs::path out = dir_ / "report";
  // Output goes to a .tmp file that is then moved into place, so the report appears complete.
  // Field 6 of /proc/$$/stat is the session id; if it equals the script's pid, the script leads
  // its own session.
  fs::path program = script("report.sh",
                            "exec > '" + out.string() + ".tmp'\n"
                            "echo \"dir=$(pwd)\"\n"
                            "echo \"args=$#\"\n"
                            "echo \"leader=$([ \"$(cut -d' ' -f6 /proc/$$/stat)\" = \"$$\" ] && echo yes || echo no)\"\n"
                            "echo \"leaked=$([ -e /proc/$$/fd/" + std::to_string(kLeakedFd) + " ] && echo yes || echo no)\"\n"
                            "mv '" + out.string() + ".tmp' '" + out.string() + "'\n");
  // Null comes back once the program is started, before it finishes. The leaked descriptors are
  // closed only after that.
  EXPECT_EQ(app_.open(program.string()), Json(nullptr));
  close(kLeakedFd);
  close(leaked);
  // The expected text is: run in the script's folder, with no arguments, as session leader, and
  // without descriptor 57.
  EXPECT_EQ(await_file(out), "dir=" + (dir_ / "tools").string() + "\nargs=0\nleader=yes\nleaked=no\n");
}

TEST_F(Opener, ALauncherStartsItsApplication) {
  fs::path out = dir_ / "launched";
  fs::path program = script("launched.sh", "touch '" + out.string() + "'\n");
  fs::path launcher = dir_ / "tools" / "tool.desktop";
  // A minimal launcher whose Exec line names the script.
  std::ofstream(launcher) << "[Desktop Entry]\nType=Application\nName=Tool\nExec=" << program.string() << "\n";
  EXPECT_EQ(app_.open(launcher.string()), Json(nullptr));
  await_file(out);
  EXPECT_TRUE(fs::exists(out));
}

TEST_F(Opener, OnlyAGrantedWindowOpensAPath) {
  fs::path out = dir_ / "never";
  fs::path program = script("never.sh", "touch '" + out.string() + "'\n");
  // "gantrove-game-wheel" has no capability, so the grant check refuses it.
  Json answer = app_.open(program.string(), "gantrove-game-wheel");
  EXPECT_EQ(answer, Json("refused: Not allowed to open path " + program.string()));
  // A started program would have had time to create the file, so its absence supports the refusal.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(Opener, ABrokenLauncherIsRefusedWithItsReason) {
  fs::path launcher = dir_ / "tools" / "broken.desktop";
  std::ofstream(launcher) << "not a launcher\n";
  Json answer = app_.open(launcher.string());
  // A file without a launcher group is refused with the reason appended to the path.
  EXPECT_EQ(answer, Json("refused: Could not open " + launcher.string() + ": not a valid application launcher"));
}

}  // namespace
