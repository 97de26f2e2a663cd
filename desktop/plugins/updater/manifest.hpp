// The update manifest served at the configured endpoint:
//   {"version": "1.10.0", "notes": "…", "pub_date": "2025-01-31T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://…/gantrove.gz", "signature": "<base64 of
//    the package's .minisig file>"}}}
// "notes" and "pub_date" may be left out. The package is the new executable, gzip-compressed.
#pragma once

#include "desktop/core.hpp"
#include "version.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace gantrove::desktop::plugins::updater {

// This build's key in "platforms", e.g. "linux-x86_64".
std::string_view platform_key();

struct Package {
  std::string url;        // https
  std::string signature;  // base64 of a minisign signature file
};

struct Release {
  Version version;
  std::string version_text;
  std::string notes;
  std::optional<std::string> date;
  std::optional<Package> package;  // this platform's; nothing when the manifest has none
  Json raw;                        // the whole manifest
};

// Reads a manifest's text. Fails when it is not a manifest, or when its entry for `platform` is
// not a package.
std::expected<Release, std::string> read_manifest(std::string_view text, std::string_view platform);

}  // namespace gantrove::desktop::plugins::updater
