/*
 * Checks artwork_for, which turns an artwork URL into the value to keep for it, or nothing. A file
 * URL yields a base64 data URL only if it names a readable image file whose type is found from its
 * first bytes, and whose data URL fits kArtworkLimit. An https or data URL is passed through
 * unchanged while it fits, and every other scheme is refused. The fixture gives each test its own
 * temporary directory, which the destructor deletes, and writes files there.
 */
#include "now_playing/source.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using gantrove::catalogs::media::artwork_for;
using gantrove::catalogs::media::kArtworkLimit;
using namespace std::string_literals;

namespace {

struct ArtworkFiles : ::testing::Test {
  ArtworkFiles() {
    char name[] = "/tmp/gantrove-art-XXXXXX";
    // mkdtemp fills in the XXXXXX inside name itself, so dir copies the result before the array
    // goes out of scope.
    dir = ::mkdtemp(name);
  }
  ~ArtworkFiles() override { std::filesystem::remove_all(dir); }

  // The name goes into the URL without percent-encoding. A name such as "a%20b.png" is therefore
  // written to disk literally.
  std::string file(const std::string& name, std::string_view bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return "file://" + (dir / name).string();
  }

  std::filesystem::path dir;
};

const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + "rest";

}  // namespace

TEST_F(ArtworkFiles, LocalFilesOnlyAsImagesTypedByTheirBytes) {
  struct Case {
    std::string url;
    std::optional<std::string> artwork;
  };
  // The largest image whose data URL still fits: 22 characters of "data:image/png;base64," and 4 of
  // every 3 bytes.
  const std::size_t fits = (kArtworkLimit - 22) / 4 * 3;
  // Pads kPng so the file is exactly `fits` bytes. Three more bytes add one more 4-character
  // group, which passes the limit.
  const std::string big(fits - kPng.size(), 'x');
  ::mkfifo((dir / "pipe").c_str(), 0600);
  // The link is made while a.png does not exist yet; the cases below create a.png before
  // artwork_for follows the link.
  std::filesystem::create_symlink(dir / "a.png", dir / "link.png");
  const std::vector<Case> cases{
      {file("a.png", kPng), "data:image/png;base64,iVBORw0KGgpyZXN0"},
      {file("cover.png", "\xFF\xD8\xFF\xE0"), "data:image/jpeg;base64,/9j/4A=="},
      {file("g", "GIF89a;"), "data:image/gif;base64,R0lGODlhOw=="},
      {file("w", "RIFF\x10\0\0\0WEBPVP8 "s), "data:image/webp;base64,UklGRhAAAABXRUJQVlA4IA=="},
      {"file://" + (dir / "link.png").string(), "data:image/png;base64,iVBORw0KGgpyZXN0"},
      {"file://localhost" + (dir / "a.png").string(), "data:image/png;base64,iVBORw0KGgpyZXN0"},
      {file("a%20b.png", kPng), std::nullopt},  // "%20" in the URL stands for a space
      {file("notes.png", "just text"), std::nullopt},
      {file("riff", "RIFF\x10\0\0\0WAVE"s), std::nullopt},
      {"file://" + dir.string(), std::nullopt},
      {"file://" + (dir / "pipe").string(), std::nullopt},
      {"file://" + (dir / "missing.png").string(), std::nullopt},
      {"file://other.host" + (dir / "a.png").string(), std::nullopt},
      {"file:///dev/zero", std::nullopt},
      {file("large.png", kPng + big + "xyz"), std::nullopt},
  };
  // The URL is printed with any failure so the failing case can be told apart.
  for (const Case& c : cases) EXPECT_EQ(artwork_for(c.url), c.artwork) << c.url;

  auto fitting = artwork_for(file("fits.png", kPng + big));
  ASSERT_TRUE(fitting);
  // The largest fitting image must land within one base64 group of the limit, so an off-by-one in
  // the size check would show.
  EXPECT_GT(fitting->size(), kArtworkLimit - 4);
  EXPECT_LE(fitting->size(), kArtworkLimit);
  // At the time of the cases, only the literal "a%20b.png" existed and its URL was refused. The
  // URL path must be percent-decoded before the file is opened, so it now finds the real "a
  // b.png".
  std::ofstream(dir / "a b.png", std::ios::binary) << kPng;
  EXPECT_TRUE(artwork_for("file://" + (dir / "a%20b.png").string()));
}

// A data URL passes at exactly kArtworkLimit characters ("data:" plus limit-5) and fails at one
// more. Plain http, other schemes, bare names and the empty string are refused.
TEST(Artwork, RemoteAndDataUrlsPassWithinTheLimit) {
  const std::string data = "data:image/png;base64,AAAA";
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"https://i.example/cover.jpg?s=1", "https://i.example/cover.jpg?s=1"},
      {data, data},
      {"data:" + std::string(kArtworkLimit - 5, 'A'), "data:" + std::string(kArtworkLimit - 5, 'A')},
      {"data:" + std::string(kArtworkLimit - 4, 'A'), std::nullopt},
      {"http://i.example/cover.jpg", std::nullopt},
      {"ftp://i.example/cover.jpg", std::nullopt},
      {"cover.jpg", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [url, artwork] : cases) EXPECT_EQ(artwork_for(url), artwork) << url.substr(0, 40);
}
