// Semantic versions (semver.org 2.0.0) and their precedence.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gantrove::desktop::plugins::updater {

struct Version {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers; empty for a release
  std::string build;                     // ignored by precedence

  // Precedence: build metadata does not count, so 1.0.0+a and 1.0.0+b are equivalent.
  std::weak_ordering operator<=>(const Version& other) const;
  bool operator==(const Version& other) const { return (*this <=> other) == 0; }
};

// Nothing when the text is not a semantic version (no "v" prefix, no leading zeros).
std::optional<Version> parse_version(std::string_view text);

}  // namespace gantrove::desktop::plugins::updater
