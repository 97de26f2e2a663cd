/*
 * Tests the asset lookup against a small fixture table of brotli-compressed entries, and then
 * against the real embedded table. Lookups map request paths and URLs to names, with a fallback to
 * the start page. Resolution decompresses the entry and attaches a media type. Damaged or
 * oversized data is never served. The last test decodes the built-in icon into RGBA pixels.
 */
#include "config/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <regex>
#include <string>
#include <vector>

namespace gantrove::config {
namespace {

std::string compress(std::string_view raw) {
  // The buffer is sized to the encoder's worst case plus slack. The compressor writes the real
  // length back into size, and the string is cut to it afterwards.
  std::string out(BrotliEncoderMaxCompressedSize(raw.size()) + 64, '\0');
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                    raw.size(), reinterpret_cast<const std::uint8_t*>(raw.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// A small table built like the generated one: names with a leading "/", compressed bytes.
class FixtureTable {
 public:
  // Names and blobs live in deques because push_back on a deque keeps references to existing
  // elements valid, so the views held by earlier entries stay usable.
  void add(std::string name, std::string_view content) {
    names_.push_back(std::move(name));
    blobs_.push_back(compress(content));
    entries_.push_back({names_.back(), blobs_.back()});
  }
  std::span<const EmbeddedAsset> table() const { return entries_; }

 private:
  std::deque<std::string> names_, blobs_;
  std::vector<EmbeddedAsset> entries_;
};

FixtureTable fixture() {
  FixtureTable t;
  t.add("/index.html", "start page");
  t.add("/about.html", "about page");
  t.add("/docs/index.html", "docs page");
  t.add("/a b.txt", "spaced");
  // The bytes hold NUL characters, so the string is built with an explicit length of 8.
  t.add("/assets/ort-wasm-B0T3.wasm", std::string("\0asm\1\0\0\0", 8));
  t.add("/assets/af_bella-CbAb.wav", "RIFF");
  t.add("/assets/persona-QMPB.bin", "floats");
  t.add("/assets/index-BPWD.js", "js");
  t.add("/assets/index-DVRP.css", "css");
  t.add("/icon.png", "png");
  return t;
}

TEST(AssetResolver, MapsRequestPathsToAssets) {
  auto t = fixture();
  struct Case {
    const char* request;
    const char* name;
  };
  // The cases show several rules: query and fragment are dropped, and the scheme and host prefix
  // is stripped. An extensionless path tries ".html" and then "/index.html". Percent escapes are
  // decoded. Anything unmatched falls back to the start page.
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/index.html?game=gantrove-game-1&mode=pop", "/index.html"},
      {"/index.html#top", "/index.html"},
      {"gantrove-app://localhost", "/index.html"},
      {"gantrove-app://localhost/?window=game", "/index.html"},
      {"gantrove-app://localhost/about?x=1", "/about.html"},
      {"/about", "/about.html"},
      {"/about/", "/about.html"},
      {"/about.html", "/about.html"},
      {"/about?next=/docs", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/%61bout", "/about.html"},
      {"/a%20b.txt", "/a b.txt"},
      {"/nothing", "/index.html"},
      {"/nothing.html", "/index.html"},
      {"/nothing/", "/index.html"},
      {"/assets/", "/index.html"},
      {"/about//", "/index.html"},  // only one trailing "/" goes
      {"/%2e%2e/etc/passwd", "/index.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const EmbeddedAsset* asset = find_asset(t.table(), c.request);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->name, c.name);
  }
  // With an empty table there is nothing to fall back to, so the lookup gives null.
  EXPECT_EQ(find_asset({}, "/"), nullptr);
}

TEST(AssetResolver, AnswersDecompressedBytesWithTheirMediaType) {
  auto t = fixture();
  struct Case {
    const char* request;
    const char* bytes;
    const char* type;
  };
  const Case cases[] = {
      {"/", "start page", "text/html;charset=utf-8"},
      {"/assets/index-BPWD.js", "js", "text/javascript"},
      {"/assets/index-DVRP.css", "css", "text/css"},
      {"/icon.png", "png", "image/png"},
      {"/assets/af_bella-CbAb.wav", "RIFF", "audio/wav"},
      {"/assets/persona-QMPB.bin", "floats", "application/octet-stream"},
      {"/a%20b.txt", "spaced", "text/plain;charset=utf-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    auto asset = resolve_asset(t.table(), c.request);
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->bytes, c.bytes);
    EXPECT_EQ(asset->media_type, c.type);
  }
  auto wasm = resolve_asset(t.table(), "/assets/ort-wasm-B0T3.wasm");
  ASSERT_TRUE(wasm);
  EXPECT_EQ(wasm->media_type, "application/wasm");
  EXPECT_EQ(wasm->bytes, std::string("\0asm\1\0\0\0", 8));
  // Extensions match regardless of case.
  EXPECT_EQ(media_type_for("/x/NAME.WASM"), "application/wasm");
  // A dot in a directory name does not count as an extension.
  EXPECT_EQ(media_type_for("/assets.d/noextension"), "application/octet-stream");
}

TEST(AssetResolver, DamagedEntriesAreNotServed) {
  std::string good = compress(std::string(100000, 'a'));
  EXPECT_EQ(brotli_decompress(good)->size(), 100000u);
  // The second argument caps the decompressed size, and 100000 bytes exceed a cap of 1000.
  EXPECT_FALSE(brotli_decompress(good, 1000));                          // over the bound
  EXPECT_FALSE(brotli_decompress(std::string_view(good).substr(0, good.size() - 2)));  // truncated
  EXPECT_FALSE(brotli_decompress(good + "junk"));                       // bytes after the end
  EXPECT_FALSE(brotli_decompress("\xff\xff\xff\xff not brotli"));

  // The entry exists but cannot be decompressed, so the resolver returns nothing and does not send
  // the garbage.
  const EmbeddedAsset broken[] = {{"/index.html", "\xff\xff garbage"}};
  EXPECT_FALSE(resolve_asset(broken, "/"));
}

TEST(EmbeddedAssets, StartPageAndImagesAreBuiltIn) {
  auto table = embedded_assets();
  const EmbeddedAsset* icon = find_asset(table, "/icon.png");
  const EmbeddedAsset* circle = find_asset(table, "/gantrove-circle.png");
  ASSERT_NE(icon, nullptr);
  ASSERT_NE(circle, nullptr);
  EXPECT_EQ(icon->name, "/icon.png");
  EXPECT_EQ(circle->name, "/gantrove-circle.png");
  // The two names point at the same compressed bytes rather than two copies.
  EXPECT_EQ(icon->data.data(), circle->data.data()) << "the two names share one block";
  auto a = resolve_asset(table, "/icon.png");
  auto b = resolve_asset(table, "/gantrove-circle.png");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->bytes, b->bytes);
  // The first eight bytes are the standard PNG signature.
  EXPECT_EQ(a->bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
  ASSERT_NE(find_asset(table, "/gantrove-mark.png"), nullptr);
  EXPECT_EQ(find_asset(table, "/gantrove-mark.png")->name, "/gantrove-mark.png");

  auto start = resolve_asset(table, "/");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->media_type, "text/html;charset=utf-8");
  EXPECT_NE(start->bytes.find("Gantrove"), std::string::npos);

  // Every other asset carries the build's content hash after a "-", and every entry decompresses.
  const std::regex hashed(R"(/assets/[^/]+-[A-Za-z0-9_-]{6,}\.[a-z0-9]+)");
  // Each entry must decompress. Only the four fixed names are exempt from the pattern, which
  // demands a "-" followed by at least six hash characters before the extension.
  for (const auto& asset : table) {
    SCOPED_TRACE(std::string(asset.name));
    EXPECT_TRUE(brotli_decompress(asset.data).has_value());
    if (asset.name == "/index.html" || asset.name == "/icon.png" || asset.name == "/gantrove-circle.png" ||
        asset.name == "/gantrove-mark.png")
      continue;
    EXPECT_TRUE(std::regex_match(std::string(asset.name), hashed));
  }
}

TEST(EmbeddedAssets, DefaultWindowIconIsTheRgbaImage) {
  auto icon = default_window_icon();
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 256);
  EXPECT_EQ(icon->height, 256);
  ASSERT_EQ(icon->rgba.size(), 256u * 256u * 4u);
  EXPECT_EQ(icon->rgba[3], 0) << "the corner is transparent";
  // Row 128, column 128, four bytes per pixel: (128 × 256 + 128) × 4 = 131584, and the offset + 3
  // is that pixel's alpha.
  std::size_t centre = (128 * 256 + 128) * 4;
  EXPECT_EQ(icon->rgba[centre + 3], 255) << "the middle is opaque";

  // Empty input fails, and a PNG signature followed by nothing valid also fails, when the loader
  // is closed.
  EXPECT_FALSE(decode_icon(""));
  EXPECT_FALSE(decode_icon("\x89PNG\r\n\x1a\n truncated"));
}

}  // namespace
}  // namespace gantrove::config
