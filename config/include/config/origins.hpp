// The origins whose pages may upload media to the local overlay server: the application's own
// pages and the two names of the development server. The application hands this list to the
// server when it starts it.
#pragma once

#include "desktop/core.hpp"

#include <array>
#include <string_view>

namespace gantrove::config {

inline constexpr std::array<std::string_view, 3> kUploadOrigins{
    desktop::kAppOrigin, "http://localhost:1420", "http://127.0.0.1:1420"};

}  // namespace gantrove::config
