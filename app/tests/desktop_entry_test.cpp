// The desktop entry that `make install` puts in place: it makes the installed executable the
// handler of "gantrove:" links, which then arrive as the one argument of a launch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

std::map<std::string, std::string> entry_keys(const std::string& path) {
  std::ifstream in(path);
  std::map<std::string, std::string> keys;
  for (std::string line; std::getline(in, line);) {
    auto eq = line.find('=');
    if (eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return keys;
}

TEST(DesktopEntry, HandlesTheLinkSchemeWithTheInstalledExecutable) {
  auto keys = entry_keys(GANTROVE_DESKTOP_ENTRY);
  EXPECT_EQ(keys["Type"], "Application");
  EXPECT_EQ(keys["Name"], "Gantrove");
  EXPECT_EQ(keys["MimeType"], "x-scheme-handler/gantrove;");
  EXPECT_EQ(keys["Exec"], std::string(GANTROVE_INSTALLED_EXECUTABLE) + " %u") << "one link per launch, as a URL";
  EXPECT_EQ(keys["TryExec"], GANTROVE_INSTALLED_EXECUTABLE);
  std::string validate = std::string("desktop-file-validate ") + GANTROVE_DESKTOP_ENTRY;
  EXPECT_EQ(std::system(validate.c_str()), 0) << validate;
}

}  // namespace
