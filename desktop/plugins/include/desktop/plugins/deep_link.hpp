// The "deep-link" plugin: links of the application's own schemes (settings "deep-link" ->
// "desktop" -> "schemes") that start the application or reach it through a later launch.
//
// A launch carries a link when its command line is exactly the program path and one argument
// that parses as a URL of a configured scheme. Command "get_current" answers the current links
// (a list with that one link, as given) or null; a later launch's link becomes the current one
// and is announced to every window as the event kNewUrlEvent with the list as payload.
#pragma once

#include "desktop/core.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gantrove::desktop::plugins {

inline constexpr std::string_view kNewUrlEvent = "deep-link://new-url";

// `launch_args` is this process's command line (program path first).
std::unique_ptr<Plugin> make_deep_link_plugin(std::vector<std::string> launch_args);

// The link a launch carries, when it carries one of `schemes` (lower case; the argument's scheme
// is matched without regard to case).
std::optional<std::string> launch_link(const std::vector<std::string>& args,
                                       const std::vector<std::string>& schemes);

// A later launch: when the plugin is registered and the launch carries a link, the link becomes
// the current one and is announced. True when it did. Main thread.
bool open_launch_link(App& app, const std::vector<std::string>& args);

}  // namespace gantrove::desktop::plugins
