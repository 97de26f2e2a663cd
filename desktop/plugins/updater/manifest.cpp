/*
 * Parses update manifest JSON into a Release, picking out the package entry for one platform key.
 * read_manifest requires an object with a non-empty version text that parse_version accepts and an
 * object-valued platforms member; notes and pub_date may be absent or null. The platform entry may
 * be missing, but when present it must carry non-empty url and signature texts, and the url must
 * parse as https; it is stored normalised through href().
 */
#include "manifest.hpp"

#include "common/url.hpp"

namespace gantrove::desktop::plugins::updater {
namespace {

constexpr const char* kNotManifest = "the update manifest is not valid";

// A text member, or nothing when it is absent or null; a member of another type is an error.
std::expected<std::optional<std::string>, std::string> optional_text(const Json& object, const char* key) {
  auto it = object.find(key);
  // Absent and JSON null both count as missing, so {"notes": null} is accepted like a manifest
  // without notes.
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return std::unexpected(std::string(kNotManifest) + ": \"" + key + "\" is not text");
  return std::optional(it->get<std::string>());
}

std::expected<std::string, std::string> required_text(const Json& object, const char* key) {
  auto text = optional_text(object, key);
  if (!text) return std::unexpected(text.error());
  // An empty string counts as missing, so {"url": ""} fails with the same message as no url at
  // all.
  if (!*text || (*text)->empty())
    return std::unexpected(std::string(kNotManifest) + ": \"" + key + "\" is missing");
  return std::move(**text);
}

std::expected<Package, std::string> read_package(const Json& entry) {
  if (!entry.is_object()) return std::unexpected(std::string(kNotManifest) + ": a platform entry is not an object");
  auto url = required_text(entry, "url");
  if (!url) return std::unexpected(url.error());
  auto signature = required_text(entry, "signature");
  if (!signature) return std::unexpected(signature.error());
  auto parsed = parse_url(*url);
  if (!parsed || parsed->scheme != "https")
    return std::unexpected("the update's package address is not an https URL");
  return Package{parsed->href(), std::move(*signature)};
}

}  // namespace

// Chosen at compile time from the architecture macros; every key starts with linux-.
std::string_view platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#else
  return "linux-unknown";
#endif
}

std::expected<Release, std::string> read_manifest(std::string_view text, std::string_view platform) {
  // The third argument false makes parse return a discarded value instead of throwing on malformed
  // JSON.
  Json raw = Json::parse(text, nullptr, false);
  if (raw.is_discarded() || !raw.is_object()) return std::unexpected(std::string(kNotManifest) + ": not a JSON object");
  Release release;
  auto version = required_text(raw, "version");
  if (!version) return std::unexpected(version.error());
  auto parsed = parse_version(*version);
  if (!parsed) return std::unexpected(std::string(kNotManifest) + ": \"" + *version + "\" is not a semantic version");
  auto notes = optional_text(raw, "notes");
  auto date = optional_text(raw, "pub_date");
  if (!notes) return std::unexpected(notes.error());
  if (!date) return std::unexpected(date.error());
  auto platforms = raw.find("platforms");
  if (platforms == raw.end() || !platforms->is_object())
    return std::unexpected(std::string(kNotManifest) + ": \"platforms\" is missing");
  // No entry for this platform is not an error here; release.package stays empty and the caller
  // decides what that means.
  if (auto entry = platforms->find(std::string(platform)); entry != platforms->end()) {
    auto package = read_package(*entry);
    if (!package) return std::unexpected(package.error());
    release.package = std::move(*package);
  }
  release.version = std::move(*parsed);
  release.version_text = std::move(*version);
  // Missing notes become an empty string, while date keeps its empty optional so the record can
  // send null.
  release.notes = notes->value_or("");
  release.date = std::move(*date);
  release.raw = std::move(raw);
  return release;
}

}  // namespace gantrove::desktop::plugins::updater
