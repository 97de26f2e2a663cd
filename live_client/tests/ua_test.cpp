#include "live_client/http/ua.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

using namespace gantrove::live::http;
namespace fs = std::filesystem;

namespace {

EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

struct TempDir {
  TempDir() {
    char tmpl[] = "/tmp/gantrove-ua-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
  fs::path path;
};

}  // namespace

TEST(DetectLocale, Table) {
  struct Case {
    std::map<std::string, std::string> env;
    Locale expected;
  };
  const std::vector<Case> cases{
      {{}, {"en", "US"}},
      {{{"LANG", "de_AT.UTF-8"}}, {"de", "AT"}},
      {{{"LANG", "DE_at"}}, {"de", "AT"}},
      {{{"LC_ALL", "C"}, {"LANG", "fr_CA.utf8"}}, {"fr", "CA"}},
      {{{"LC_ALL", "POSIX"}, {"LANG", "pt-br"}}, {"pt", "BR"}},
      {{{"LC_ALL", "es_MX"}, {"LANG", "fr_FR"}}, {"es", "MX"}},
      {{{"LC_ALL", "  it_IT.UTF-8 \u3000"}}, {"it", "IT"}},
      {{{"LANG", "nl"}}, {"nl", "US"}},
      {{{"LANG", "sv_"}}, {"sv", ""}},
      {{{"LC_ALL", "x_Y"}, {"LANG", "ja_JP"}}, {"ja", "JP"}},
      {{{"LANG", "x_Y"}}, {"en", "US"}},
      {{{"LC_ALL", ""}, {"LANG", "C.UTF-8"}}, {"en", "US"}},
      {{{"LC_ALL", "   "}, {"LANG", "ko_KR"}}, {"ko", "KR"}},
      {{{"LC_ALL", "en_\xFF"}, {"LANG", "ru_RU"}}, {"ru", "RU"}},
      {{{"LANG", "tr_tr"}}, {"tr", "TR"}},
      {{{"LANG", "de_stra\xC3\x9F" "e"}}, {"de", "STRASSE"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detect_locale(env_of(c.env)), c.expected)
        << (c.env.count("LC_ALL") ? c.env.at("LC_ALL") : "-") << " / "
        << (c.env.count("LANG") ? c.env.at("LANG") : "-");
  }
}

TEST(ResolveLocale, GivenValuesWinEvenEmpty) {
  auto env = env_of({{"LANG", "de_AT.UTF-8"}});
  EXPECT_EQ(resolve_locale(std::nullopt, std::nullopt, env), (ResolvedLocale{"de", "AT", "de-AT"}));
  EXPECT_EQ(resolve_locale("fr", std::nullopt, env), (ResolvedLocale{"fr", "AT", "fr-AT"}));
  EXPECT_EQ(resolve_locale(std::nullopt, "BE", env), (ResolvedLocale{"de", "BE", "de-BE"}));
  EXPECT_EQ(resolve_locale("", std::nullopt, env), (ResolvedLocale{"", "AT", "-AT"}));
}

TEST(DetectTimezone, Table) {
  TempDir dir;
  const fs::path file = dir.path / "timezone";
  const fs::path link = dir.path / "localtime";
  const fs::path missing = dir.path / "missing";
  auto write = [](const fs::path& p, std::string_view content) {
    std::ofstream(p, std::ios::binary) << content;
  };
  auto relink = [&](const std::string& target) {
    fs::remove(link);
    fs::create_symlink(target, link);
  };

  struct Case {
    std::map<std::string, std::string> env;
    std::optional<std::string> file_content;  // nothing: no file
    std::optional<std::string> link_target;   // nothing: no link
    std::string expected;
  };
  const std::vector<Case> cases{
      {{}, std::nullopt, std::nullopt, "UTC"},
      {{{"TZ", "  Europe/Vienna \n"}}, "Asia/Tokyo\n", "/usr/share/zoneinfo/Europe/Berlin",
       "Europe/Vienna"},
      {{{"TZ", "UTC"}}, "Asia/Tokyo\n", std::nullopt, "Asia/Tokyo"},
      {{{"TZ", "\xFF/x"}}, " America/Sao_Paulo ", std::nullopt, "America/Sao_Paulo"},
      {{}, "UTC\n", "/usr/share/zoneinfo/Europe/Berlin", "Europe/Berlin"},
      {{}, "Bad/\xFF\n", "/usr/share/zoneinfo/America/Argentina/Cordoba", "America/Argentina/Cordoba"},
      {{}, std::nullopt, "/a/zoneinfo/Europe/Paris/zoneinfo/x", "Europe/Paris"},
      {{}, std::nullopt, "/usr/share/tz/Europe/Berlin", "UTC"},
      {{}, std::nullopt, "/usr/share/zoneinfo/", "UTC"},
      {{}, std::nullopt, "../usr/share/zoneinfo/Etc/UTC", "Etc/UTC"},
  };
  for (const auto& c : cases) {
    fs::remove(file);
    fs::remove(link);
    if (c.file_content) write(file, *c.file_content);
    if (c.link_target) relink(*c.link_target);
    EXPECT_EQ(detect_timezone(env_of(c.env), {file, link}), c.expected)
        << (c.link_target ? *c.link_target : "no link");
  }

  // A regular file where the link should be yields nothing.
  fs::remove(file);
  fs::remove(link);
  write(link, "Europe/Berlin");
  EXPECT_EQ(detect_timezone(env_of({}), {missing, link}), "UTC");
}

TEST(RandomUserAgent, DrawsEachOfTheSix) {
  std::set<std::string> seen;
  for (int i = 0; i < 2000 && seen.size() < kUserAgents.size(); ++i) {
    std::string ua = random_user_agent();
    EXPECT_NE(std::find(kUserAgents.begin(), kUserAgents.end(), ua), kUserAgents.end()) << ua;
    seen.insert(ua);
  }
  EXPECT_EQ(seen.size(), kUserAgents.size());
}
