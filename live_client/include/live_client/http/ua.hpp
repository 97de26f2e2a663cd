// What a browser would send: the system locale, the language and region for a look-up, the
// system time zone and a browser identification.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace gantrove::live::http {

// Reads one environment variable: nothing when it is not set.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment.
EnvLookup process_environment();

struct Locale {
  std::string language;
  std::string region;
  bool operator==(const Locale&) const = default;
};

struct ResolvedLocale {
  std::string language;
  std::string region;
  std::string tag;  // language "-" region
  bool operator==(const ResolvedLocale&) const = default;
};

// From "LC_ALL", then "LANG"; ("en", "US") when neither yields one.
Locale detect_locale(const EnvLookup& env);
Locale detect_locale();

// Given values win (even empty ones); the rest is detected.
ResolvedLocale resolve_locale(const std::optional<std::string>& language,
                              const std::optional<std::string>& region, const EnvLookup& env);
ResolvedLocale resolve_locale(const std::optional<std::string>& language,
                              const std::optional<std::string>& region);

struct TimezoneFiles {
  std::filesystem::path timezone_file = "/etc/timezone";
  std::filesystem::path localtime_link = "/etc/localtime";
};

// From "TZ", the time zone file, the localtime link, else "UTC".
std::string detect_timezone(const EnvLookup& env, const TimezoneFiles& files);
std::string detect_timezone();

inline constexpr std::array<std::string_view, 6> kUserAgents{
    "Mozilla/5.0 (X11; Linux x86_64; rv:140.0) Gecko/20100101 Firefox/140.0",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:138.0) Gecko/20100101 Firefox/138.0",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 14.7; rv:139.0) Gecko/20100101 Firefox/139.0",
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 "
    "Safari/537.36",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/132.0.0.0 Safari/537.36",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/131.0.0.0 Safari/537.36",
};

// One of kUserAgents, each equally likely, drawn afresh from the calling thread's generator.
std::string random_user_agent();

}  // namespace gantrove::live::http
