/*
 * Checks the context that build_app_context assembles. It covers product identity, the single main
 * window's settings, plugin settings, the asset resolver, permissions, the default icon and the
 * build-dependent development settings. It also checks that the upload origins match where the
 * application's pages are served from.
 */
#include "config/app_context.hpp"
#include "config/origins.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace gantrove::config {
namespace {

TEST(AppContext, IdentityWindowAndPluginSettings) {
  desktop::Context context = build_app_context();
  EXPECT_EQ(context.product_name, "Gantrove");
  EXPECT_EQ(context.version, "1.9.12");
  // The version string must be exactly the three parts of kSemanticVersion joined by dots.
  EXPECT_EQ(std::to_string(kSemanticVersion.major) + "." + std::to_string(kSemanticVersion.minor) + "." +
                std::to_string(kSemanticVersion.patch),
            context.version);
  EXPECT_EQ(context.identifier, "app.gantrove.desktop");

  ASSERT_EQ(context.windows.size(), 1u);
  const desktop::WindowConfig& main = context.windows.front();
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.title, "Gantrove \xE2\x80\x94 LIVE control room");
  // Size counts bytes, so the three escaped bytes count separately: 9 + 3 + 18 gives 30.
  EXPECT_EQ(main.title.size(), 30u);
  EXPECT_EQ(main.width, 1220);
  EXPECT_EQ(main.height, 850);
  EXPECT_EQ(main.min_width, 900);
  EXPECT_EQ(main.min_height, 680);
  EXPECT_FALSE(main.center);
  EXPECT_TRUE(main.resizable);
  EXPECT_TRUE(main.visible);
  EXPECT_TRUE(main.decorations);
  EXPECT_TRUE(main.focus);
  EXPECT_FALSE(main.always_on_top);
  EXPECT_FALSE(main.zoom_hotkeys);
  // Before its first paint the window shows the colour the start page names as its own.
  auto start = context.assets("/index.html");
  ASSERT_TRUE(start);
  // Looks for the exact meta tag, so the start page's theme colour and the window's background
  // colour must match.
  EXPECT_NE(start->bytes.find("<meta name=\"theme-color\" content=\"" + main.background_color + "\""), std::string::npos)
      << main.background_color;

  desktop::Json endpoints = desktop::Json::array();
  // The expected endpoint list stays empty when no updater endpoint is configured.
  if (!updater_endpoint().empty()) endpoints.push_back(updater_endpoint());
  const desktop::Json expected = desktop::Json::parse(R"({"deep-link": {"desktop": {"schemes": ["gantrove"]}}})");
  EXPECT_EQ(context.plugin_settings["deep-link"], expected["deep-link"]);
  EXPECT_EQ(context.plugin_settings["updater"]["endpoints"], endpoints);
  EXPECT_EQ(context.plugin_settings["updater"]["pubkey"], std::string(updater_pubkey()));
  // Only "deep-link" and "updater" may appear among the plugin settings.
  EXPECT_EQ(context.plugin_settings.size(), 2u) << "no other plugin has settings";
}

TEST(AppContext, AssetsPermissionsIconAndDevelopmentSettings) {
  desktop::Context context = build_app_context();
  ASSERT_TRUE(context.assets);
  auto start = context.assets("/");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->media_type, "text/html;charset=utf-8");
  EXPECT_TRUE(context.permissions.allows("main", "plugin:app|version"));
  // A game window's label receives the shared grants too.
  EXPECT_TRUE(context.permissions.allows("gantrove-game-1", "plugin:app|version"));
  ASSERT_TRUE(context.default_icon);
  EXPECT_EQ(context.default_icon->width, 256);
#ifdef NDEBUG
  EXPECT_FALSE(context.devtools);
  EXPECT_EQ(context.dev_url, "");
#else
  EXPECT_TRUE(context.devtools);
  EXPECT_EQ(context.dev_url, "http://localhost:1420/");
#endif
}

// The overlay server takes uploads from the pages of the application and of its development
// server; the list must follow where those pages are served from.
TEST(AppContext, UploadOriginsAreThoseOfTheApplicationAndItsDevelopmentServer) {
  auto allowed = [](std::string_view origin) {
    return std::ranges::find(kUploadOrigins, origin) != kUploadOrigins.end();
  };
  EXPECT_TRUE(allowed(desktop::kAppOrigin));
  std::string_view dev_origin = kDevUrl.substr(0, kDevUrl.find('/', std::string_view("http://").size()));
  EXPECT_EQ(dev_origin, "http://localhost:1420");
  EXPECT_TRUE(allowed(dev_origin));
  EXPECT_TRUE(allowed("http://127.0.0.1:1420"));
  // Three entries means nothing beyond the app origin and the two development origins is allowed.
  EXPECT_EQ(kUploadOrigins.size(), 3u);
}

}  // namespace
}  // namespace gantrove::config
