// Deep links: which launches carry one, the link the application started with, and a later
// launch's link becoming the current one.
#include "desktop/context.hpp"
#include "desktop/plugins/deep_link.hpp"

#include <gtest/gtest.h>

using namespace gantrove::desktop;
using namespace gantrove::desktop::plugins;

namespace {

// Stands as the first element of each launch vector.
constexpr const char* kProgram = "/usr/bin/gantrove";
constexpr const char* kCallback = "gantrove://auth/callback?code=x&state=y";

// A window-less application with a context and the deep-link plugin, recording emitted events.
class LinkApp final : public App {
 public:
  // The default settings configure the single scheme "gantrove". on_build runs in the constructor,
  // so the start-up launch is examined then.
  explicit LinkApp(std::vector<std::string> launch,
                   Json settings = Json::parse(R"({"deep-link": {"desktop": {"schemes": ["gantrove"]}}})")) {
    context_.identifier = "app.gantrove.linktest";
    context_.plugin_settings = std::move(settings);
    plugin_ = make_deep_link_plugin(std::move(launch));
    plugin_->on_build(*this);
  }
  void emit(std::string event, Json payload) override { emitted.emplace_back(std::move(event), std::move(payload)); }
  void emit_to(std::string, std::string event, Json payload) override { emit(std::move(event), std::move(payload)); }
  // Posted work runs at once, so anything it emits is recorded before the call returns.
  void post_main(std::function<void()> fn) override { fn(); }
  std::expected<void, std::string> create_window(const WindowConfig&) override { return std::unexpected("none"); }
  bool has_window(std::string_view) const override { return false; }
  bool show_and_focus(std::string_view, std::string_view) override { return false; }
  std::vector<std::string> window_labels() const override { return {}; }
  void exit(int) override {}
  std::string data_dir() const override { return {}; }
  const Context* context() const override { return &context_; }
  // Only the deep-link plugin exists, so a lookup by its name is the only one that succeeds.
  Plugin* plugin(std::string_view name) override { return plugin_->name() == name ? plugin_.get() : nullptr; }

  // The responder captures answer by reference, so it must be called during handle. The value is
  // "no answer" if it never fires, and "refused" on an error.
  Json current() {
    Json answer = "no answer";
    Invocation inv;
    inv.command = "plugin:deep-link|get_current";
    inv.app = this;
    inv.responder = std::make_shared<Responder>([&](bool ok, Json v) { answer = ok ? v : Json("refused"); });
    plugin_->handle("get_current", inv);
    return answer;
  }

  std::vector<std::pair<std::string, Json>> emitted;

 private:
  Context context_;
  std::unique_ptr<Plugin> plugin_;
};

TEST(DeepLink, ALaunchCarriesALinkOnlyWhenItIsTheLoneArgument) {
  const std::vector<std::string> schemes = {"gantrove"};
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> link;
  };
  const Case cases[] = {
      {{kProgram}, std::nullopt},
      {{kProgram, kCallback}, kCallback},
      {{kProgram, "GANTROVE://auth/callback?code=A%20b"}, "GANTROVE://auth/callback?code=A%20b"},  // as given
      {{kProgram, kCallback, "--minimized"}, std::nullopt},
      {{kProgram, "--minimized", kCallback}, std::nullopt},
      {{kProgram, "https://gantrove.app/Gantrove/account/"}, std::nullopt},
      {{kProgram, "gantrove-app://localhost/index.html"}, std::nullopt},
      {{kProgram, "/home/streamer/gantrove://x"}, std::nullopt},  // a path, not a URL
      {{kProgram, ""}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Names each case by its first argument so a failure shows which one.
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "(no argument)");
    EXPECT_EQ(launch_link(c.args, schemes), c.link);
  }
  // With an empty scheme list even the callback link is not taken.
  EXPECT_EQ(launch_link({kProgram, kCallback}, {}), std::nullopt) << "no configured scheme";
}

TEST(DeepLink, CurrentLinkComesFromTheStartThenFromLaterLaunches) {
  LinkApp started_with_link({kProgram, kCallback});
  // The current link is reported as a one-element array.
  EXPECT_EQ(started_with_link.current(), Json::array({kCallback}));
  // An extra argument at start-up leaves no current link, by the lone-argument rule.
  EXPECT_EQ(LinkApp({kProgram, kCallback, "--x"}).current(), nullptr);

  LinkApp app({kProgram});
  EXPECT_EQ(app.current(), nullptr);
  // Rejected launches return false, emit nothing and keep the current link unchanged.
  EXPECT_FALSE(open_launch_link(app, {kProgram, "https://example.com/"}));
  EXPECT_FALSE(open_launch_link(app, {kProgram, kCallback, "--x"}));
  EXPECT_TRUE(app.emitted.empty());
  EXPECT_EQ(app.current(), nullptr);

  const std::string later = "gantrove://auth/callback?code=later";
  EXPECT_TRUE(open_launch_link(app, {kProgram, later}));
  ASSERT_EQ(app.emitted.size(), 1u);
  EXPECT_EQ(app.emitted[0].first, "deep-link://new-url");
  EXPECT_EQ(app.emitted[0].second, Json::array({later}));
  EXPECT_EQ(app.current(), Json::array({later})) << "the later link replaces the current one";

  // Without configured schemes the plugin takes no links.
  LinkApp unconfigured({kProgram, kCallback}, Json::object());
  // An empty settings object configures no schemes.
  EXPECT_EQ(unconfigured.current(), nullptr);
  EXPECT_FALSE(open_launch_link(unconfigured, {kProgram, kCallback}));
}

}  // namespace
