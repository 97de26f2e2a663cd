/*
 * Works out the locale, time zone and a user agent for outgoing requests from the process
 * environment and a few system files. Each detector takes an EnvLookup, so tests can supply their
 * own variables, and has an overload that reads the real environment through process_environment.
 * Environment values and file contents that are not valid UTF-8 are skipped. Every detector falls
 * back to a fixed default (en-US, UTC) when no source gives a usable answer. resolve_locale lets
 * an explicit language or region override each detected part on its own.
 */
#include "live_client/http/ua.hpp"

#include "common/text.hpp"
#include "live_client/text.hpp"
#include "random.hpp"

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace gantrove::live::http {
namespace {

// Largest /etc/timezone we read; a real one is a single short line.
constexpr std::uintmax_t kMaxTimezoneFile = 4096;

// An unset variable and one whose value is not valid UTF-8 both come back as nothing, so callers
// only ever see usable text.
std::optional<std::string> valid_env(const EnvLookup& env, std::string_view name) {
  auto value = env(name);
  if (!value || !gantrove::text::valid_utf8(*value)) return std::nullopt;
  return value;
}

// Parses a POSIX-style locale: the value is trimmed, the encoding after '.' is dropped, and
// language and region are split on '_' or '-'. For example " de_AT.UTF-8" gives de/AT, and "fr"
// alone gives fr/US. C, POSIX, blank values and languages shorter than two letters yield nothing,
// so the caller moves on to its next source.
std::optional<Locale> locale_from(std::string_view value) {
  std::string_view v = gantrove::text::trim_white_space(value);
  if (v.empty() || v == "C" || v == "POSIX") return std::nullopt;
  v = v.substr(0, v.find('.'));
  std::string_view language_part = v, region_part = "US";
  if (auto sep = v.find_first_of("_-"); sep != std::string_view::npos) {
    language_part = v.substr(0, sep);
    region_part = v.substr(sep + 1);
  }
  Locale locale{text::to_lower(language_part), text::to_upper(region_part)};
  if (locale.language.size() < 2) return std::nullopt;
  return locale;
}

// Accepts only names with a slash, such as Europe/Berlin. A bare value like "UTC" is rejected, so
// the next source is tried.
bool usable_zone(std::string_view zone) {
  return !zone.empty() && zone.find('/') != std::string_view::npos;
}

// The size is checked before reading, so an oversized or unstatable file is skipped. The content
// is cut to gcount, so a file that shrinks between the size check and the read keeps only the
// bytes actually read.
std::optional<std::string> zone_from_file(const std::filesystem::path& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxTimezoneFile) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string content(static_cast<std::size_t>(size), '\0');
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  content.resize(static_cast<std::size_t>(in.gcount()));
  if (!gantrove::text::valid_utf8(content)) return std::nullopt;
  std::string_view zone = gantrove::text::trim_white_space(content);
  if (!usable_zone(zone)) return std::nullopt;
  return std::string(zone);
}

// Takes the zone from a symlink target that contains /zoneinfo/:
// ../usr/share/zoneinfo/Europe/Berlin gives Europe/Berlin, and the remainder is cut again at a
// second marker. A path that is not a symlink, or any filesystem error, yields nothing.
std::optional<std::string> zone_from_link(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) return std::nullopt;
  auto target = std::filesystem::read_symlink(path, ec);
  if (ec) return std::nullopt;
  const std::string t = target.string();
  if (!gantrove::text::valid_utf8(t)) return std::nullopt;
  constexpr std::string_view marker = "/zoneinfo/";
  auto first = t.find(marker);
  if (first == std::string::npos) return std::nullopt;
  std::string zone = t.substr(first + marker.size());
  if (auto second = zone.find(marker); second != std::string::npos) zone.resize(second);
  if (zone.empty()) return std::nullopt;
  return zone;
}

}  // namespace

// The value is copied into a std::string at call time, so the result does not depend on later
// changes to the environment.
EnvLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    // The application never sets environment variables, so reading is safe from any thread.
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  };
}

// LC_ALL is tried before LANG. A variable that is set but unusable, such as LC_ALL=C, falls
// through to LANG instead of ending the search.
Locale detect_locale(const EnvLookup& env) {
  for (std::string_view name : {"LC_ALL", "LANG"}) {
    auto value = valid_env(env, name);
    if (!value) continue;
    if (auto locale = locale_from(*value)) return *locale;
  }
  return Locale{"en", "US"};
}

Locale detect_locale() { return detect_locale(process_environment()); }

// Language and region are overridden independently. Language "de" with no region and a detected
// en_GB gives the tag de-GB.
ResolvedLocale resolve_locale(const std::optional<std::string>& language,
                              const std::optional<std::string>& region, const EnvLookup& env) {
  Locale detected = detect_locale(env);
  ResolvedLocale out;
  out.language = language ? *language : detected.language;
  out.region = region ? *region : detected.region;
  out.tag = out.language + "-" + out.region;
  return out;
}

ResolvedLocale resolve_locale(const std::optional<std::string>& language,
                              const std::optional<std::string>& region) {
  return resolve_locale(language, region, process_environment());
}

// TZ only counts if, once trimmed, it contains a slash, so TZ=UTC is passed over in favour of the
// timezone file and then the localtime link. The final UTC applies only when all three fail.
std::string detect_timezone(const EnvLookup& env, const TimezoneFiles& files) {
  if (auto tz = valid_env(env, "TZ")) {
    std::string_view zone = gantrove::text::trim_white_space(*tz);
    if (usable_zone(zone)) return std::string(zone);
  }
  if (auto zone = zone_from_file(files.timezone_file)) return *zone;
  if (auto zone = zone_from_link(files.localtime_link)) return *zone;
  return "UTC";
}

std::string detect_timezone() { return detect_timezone(process_environment(), TimezoneFiles{}); }

// The distribution's range is inclusive, 0 to size-1, so each entry of kUserAgents can be chosen.
// The per-thread generator means calls from different threads do not share one engine.
std::string random_user_agent() {
  std::uniform_int_distribution<std::size_t> pick(0, kUserAgents.size() - 1);
  return std::string(kUserAgents[pick(thread_generator())]);
}

}  // namespace gantrove::live::http
