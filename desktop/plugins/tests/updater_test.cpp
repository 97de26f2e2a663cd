// The "updater" plugin against a local https manifest server with a test certificate authority:
// what it offers, what it installs, and everything that must install nothing.
#include "plugin_call.hpp"
#include "desktop/plugins/updater.hpp"
#include "update_fixture.hpp"
#include "updater/version.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace gantrove::desktop::plugins {
namespace {

using testing::Answer;
using testing::PluginApp;
using testing::UpdateFixture;

// Builds a manifest with a single linux-x86_64 entry and fixed notes and date. The check test
// expects these back as the offer's body and date.
Json manifest(const std::string& version, const std::string& url, const std::string& signature) {
  return {{"version", version},
          {"notes", "Faster gifts."},
          {"pub_date", "2026-12-01T10:00:00Z"},
          {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}};
}

// Members are initialised in declaration order: fixture_ first, then key_, whose initialiser calls
// fixture_.make_key, then plugin_. Each test gets its own temporary folder, https server and
// "release" key.
class UpdaterTest : public ::testing::Test {
 protected:
  UpdaterTest() : key_(fixture_.make_key("release")) {}

  // Serves a signed package of `program` and its manifest; answers the package.
  std::string publish(const std::string& version, const std::string& program, bool legacy = false) {
    // The gzip package, not the program, is what gets served and signed. The updater must unpack
    // it to reproduce the program.
    std::string package = testing::gzip(program);
    fixture_.serve("gantrove.gz", package);
    fixture_.serve("Gantrove/latest.json",
                   manifest(version, fixture_.url("gantrove.gz"), fixture_.sign("release", package, legacy)).dump());
    return package;
  }

  // testing::call takes the plugins as a vector. The one plugin is moved in and back out, so the
  // same instance answers every call of a test and still holds the offer an earlier check
  // recorded.
  Answer call(PluginApp& app, const std::string& command, Json args = Json::object()) {
    std::vector<std::unique_ptr<Plugin>> plugins;
    plugins.push_back(std::move(plugin_));
    Answer answer = testing::call(app, plugins, "main", command, std::move(args));
    plugin_ = std::move(plugins.front());
    return answer;
  }

  // check, then download_and_install of what it offered; the last failure, or null when installed.
  Answer update(PluginApp& app) {
    // A failed check, or a null value meaning "no update", ends here and is returned as the final
    // answer.
    Answer offer = call(app, "check");
    if (!offer.ok || offer.value.is_null()) return offer;
    return call(app, "download_and_install", {{"rid", offer.value["rid"]}});
  }

  // Must stay declared before key_ and plugin_, which depend on it being built.
  UpdateFixture fixture_;
  std::string key_;
  std::unique_ptr<Plugin> plugin_ = make_updater_plugin();
};

// Each neighbouring pair must compare strictly lower. Numeric identifiers compare as numbers, so
// beta.2 < beta.11 and 1.9.12 < 1.10.0. A numeric identifier sorts below an alphanumeric one
// (alpha.1 < alpha.beta), and a pre-release sorts below its release.
TEST(UpdateVersion, SemanticVersionPrecedence) {
  const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                             "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.9.12", "1.10.0", "2.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto lower = updater::parse_version(ascending[i]);
    auto higher = updater::parse_version(ascending[i + 1]);
    ASSERT_TRUE(lower && higher) << ascending[i] << " " << ascending[i + 1];
    EXPECT_LT(*lower, *higher) << ascending[i] << " < " << ascending[i + 1];
  }
  // Build metadata after "+" does not affect precedence.
  EXPECT_EQ(*updater::parse_version("1.9.12+build.5"), *updater::parse_version("1.9.12"));
  // Rejected forms: a "v" prefix, leading zeros in the core or in a numeric pre-release part, too
  // few or too many parts, an empty pre-release or build part, an empty part, and the empty
  // string.
  for (const char* bad : {"v1.2.3", "01.2.3", "1.2", "1.2.3.4", "1.2.3-01", "1.2.3-", "1.2.3+", "1..3", ""})
    EXPECT_FALSE(updater::parse_version(bad)) << bad;
}

TEST_F(UpdaterTest, ANewerSignedPackageInstallsAndReportsItsArrival) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy signature" : "prehashed signature");
    // The bool is passed as the seed (0 or 1), so the two rounds publish different programs.
    const std::string program = UpdateFixture::program(300 * 1024, legacy);
    const std::string package = publish("1.10.0", program, legacy);
    PluginApp app(fixture_.context(key_));

    Answer offer = call(app, "check");
    ASSERT_TRUE(offer.ok) << offer.value;
    EXPECT_EQ(offer.value["version"], "1.10.0");
    EXPECT_EQ(offer.value["currentVersion"], "1.9.12");
    EXPECT_EQ(offer.value["date"], "2026-12-01T10:00:00Z");
    EXPECT_EQ(offer.value["body"], "Faster gifts.");
    EXPECT_EQ(offer.value["rawJson"]["platforms"]["linux-x86_64"]["url"], fixture_.url("gantrove.gz"));

    // The rid from the check ties the install to that offer.
    Answer installed = call(app, "download_and_install", {{"rid", offer.value["rid"]}});
    ASSERT_TRUE(installed.ok) << installed.value;
    // EXPECT_TRUE keeps a failure to one line instead of printing both hundreds-of-kilobyte
    // strings.
    EXPECT_TRUE(testing::read_file(fixture_.target()) == program);
    struct stat st {};
    ASSERT_EQ(::stat(fixture_.target().c_str(), &st), 0);
    // The replaced program must keep the 0755 mode the fixture gave the old one.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(fixture_.strays(), 0u);

    auto events = app.emitted();
    // Pieces are 64 KiB, so a large package yields Started, several Progress events and Finished.
    ASSERT_GE(events.size(), 4u);  // the package comes in pieces
    EXPECT_EQ(events.front().payload["event"], "Started");
    EXPECT_EQ(events.front().payload["data"]["contentLength"], package.size());
    EXPECT_EQ(events.back().payload["event"], "Finished");
    std::size_t received = 0;
    for (const auto& e : events) {
      EXPECT_EQ(e.window, "main");
      EXPECT_EQ(e.event, kDownloadEvent);
      EXPECT_EQ(e.payload["rid"], offer.value["rid"]);
      if (e.payload["event"] == "Progress") received += e.payload["data"]["chunkLength"].get<std::size_t>();
    }
    // The Progress chunk lengths add up to the package size exactly, not the unpacked size.
    EXPECT_EQ(received, package.size());
  }
}

// Every case must end with the old program untouched and no temporary files left in the install
// folder.
TEST_F(UpdaterTest, NothingUnverifiedOrNotNewerIsInstalled) {
  const std::string program = UpdateFixture::program(100 * 1024);
  const std::string package = testing::gzip(program);
  const std::string signature = fixture_.sign("release", package);
  const std::string other_key = fixture_.make_key("other");
  std::string tampered = package;
  // One flipped bit in the middle breaks the signature of the package.
  tampered[tampered.size() / 2] ^= 1;
  // The signature file with another trusted comment than the one that was signed.
  std::string relabelled = base64_decode(signature).value();
  // The offset 18 is the newline plus the 17 characters of "trusted comment: ". The 11 characters
  // replaced are "timestamp:1", which becomes "timestamp:2", so the comment no longer matches what
  // was signed.
  relabelled.replace(relabelled.find("\ntrusted comment: ") + 18, 11, "timestamp:2");
  Json without_platform = manifest("2.0.0", fixture_.url("gantrove.gz"), signature);
  // The only entry is moved under another platform, leaving nothing for linux-x86_64.
  without_platform["platforms"] = {{"windows-x86_64", without_platform["platforms"]["linux-x86_64"]}};
  Json oversized = manifest("2.0.0", fixture_.url("gantrove.gz"), signature);
  // 1 MiB of notes pushes the manifest past 1048576 bytes, the limit named in the expected error.
  oversized["notes"] = std::string(1024 * 1024, 'n');

  struct Case {
    const char* name;
    std::string manifest, package;
    std::string configured_key;
    Json expected;  // the last answer: an error text, or null for "no update"
  };
  // Every signature here is by "release" over the untampered package. "1.9.12+7" equals the
  // running 1.9.12 because build metadata is ignored, so it is not newer.
  const std::vector<Case> cases = {
      {"tampered package", manifest("2.0.0", fixture_.url("gantrove.gz"), signature).dump(), tampered, key_,
       "the update's signature does not match the downloaded package"},
      {"signed by another key", manifest("2.0.0", fixture_.url("gantrove.gz"), signature).dump(), package,
       other_key, "the update was signed with another key than the one Gantrove trusts"},
      {"changed trusted comment",
       manifest("2.0.0", fixture_.url("gantrove.gz"), base64_encode(relabelled)).dump(), package, key_,
       "the update's trusted comment does not match its signature"},
      {"older version", manifest("1.9.11", fixture_.url("gantrove.gz"), signature).dump(), package, key_, nullptr},
      {"same version", manifest("1.9.12", fixture_.url("gantrove.gz"), signature).dump(), package, key_, nullptr},
      {"same version, other build", manifest("1.9.12+7", fixture_.url("gantrove.gz"), signature).dump(), package,
       key_, nullptr},
      {"no package for this system", without_platform.dump(), package, key_,
       "the update has no package for this system (linux-x86_64)"},
      {"oversized manifest", oversized.dump(), package, key_,
       "could not fetch the update manifest: it is larger than 1048576 bytes"},
      {"no configured key", manifest("2.0.0", fixture_.url("gantrove.gz"), signature).dump(), package, "",
       "updates are not configured"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixture_.serve("Gantrove/latest.json", c.manifest);
    fixture_.serve("gantrove.gz", c.package);
    PluginApp app(fixture_.context(c.configured_key));
    Answer answer = update(app);
    // An answer is ok exactly when the expected value is null; any expected text must be the
    // error.
    EXPECT_EQ(answer.ok, c.expected.is_null()) << answer.value;
    EXPECT_EQ(answer.value, c.expected);
    EXPECT_TRUE(testing::read_file(fixture_.target()) == "old program");
    EXPECT_EQ(fixture_.strays(), 0u);
  }
  // Without a key nothing is fetched at all, not even with a request id of an earlier check.
  const std::size_t asked = fixture_.server().requests().size();
  // An empty pubkey is the unconfigured state.
  PluginApp unconfigured(fixture_.context(""));
  // A made-up rid is still refused before any request, as the unchanged request count below shows.
  EXPECT_EQ(call(unconfigured, "download_and_install", {{"rid", 1}}).value, "updates are not configured");
  EXPECT_EQ(fixture_.server().requests().size(), asked);
}

TEST_F(UpdaterTest, AFailedInstallLeavesThePendingUpdateForARetry) {
  const std::string program = UpdateFixture::program(50 * 1024);
  publish("1.10.0", program);
  PluginApp app(fixture_.context(key_));
  Answer offer = call(app, "check");
  ASSERT_TRUE(offer.ok) << offer.value;
  const Json rid = {{"rid", offer.value["rid"]}};
  // A valid rid alone is not enough: install needs a package that has already been downloaded.
  EXPECT_EQ(call(app, "install", rid).value, "download the update before installing it");

  // sysfs refuses new files even to root.
  plugins::testing::set_updater_install_path("/sys/gantrove");
  Answer refused = call(app, "download_and_install", rid);
  // The error names the parent folder /sys, where the replacement would have to be written.
  EXPECT_EQ(refused.value, "Gantrove's folder /sys is not writable, so the update cannot replace the program there");

  plugins::testing::set_updater_install_path(fixture_.target());
  const std::size_t asked = fixture_.server().requests().size();
  Answer retried = call(app, "download_and_install", rid);
  ASSERT_TRUE(retried.ok) << retried.value;
  EXPECT_TRUE(testing::read_file(fixture_.target()) == program);
  // The retry makes no request at all, so the package downloaded and verified by the failed
  // attempt was kept with the pending update.
  EXPECT_EQ(fixture_.server().requests().size(), asked) << "the verified package is used again";
}

}  // namespace
}  // namespace gantrove::desktop::plugins
