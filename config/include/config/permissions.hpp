// Which plugin commands each window may call, and the URL scopes of those that take a URL.
#pragma once

#include "config/maker_host.hpp"
#include "desktop/context.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace gantrove::config {

// Outside addresses that the scopes name. Whoever publishes the application sets them here; the
// maker's host (kMakerHost) comes from the build setting GANTROVE_SERVICE_ROOT.
inline constexpr std::string_view kMyInstantsHost = "www.myinstants.com";
inline constexpr std::string_view kSoundCatalogueRepository = "https://github.com/gantrove/sound-catalogue";

// Window label patterns of the two window groups.
inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kGameWindows = "gantrove-game-*";

// The opener's URLs (open_url).
std::vector<std::string> opener_scope();
// The HTTP plugin's URLs: the main window's list, and the game windows' (the account API only).
std::vector<std::string> main_http_scope();
std::vector<std::string> game_http_scope();

// Every grant of the configuration.
std::vector<desktop::Capability> capabilities();

}  // namespace gantrove::config
