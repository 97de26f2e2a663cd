// A player's art URL turned into artwork the overlays can show.
#include "files.hpp"
#include "source.hpp"

#include "common/url.hpp"

#include <array>

namespace gantrove::catalogs::media {
namespace {

// One known file signature: the content type it proves, and the bytes expected at `offset` from
// the start of the file.
struct Signature {
  std::string_view content_type;
  std::size_t offset;
  std::string_view bytes;
};
// WebP is "RIFF", four bytes of length, then "WEBP": two signatures at two offsets.
constexpr std::array<Signature, 5> kImageSignatures{{
    {"image/png", 0, "\x89PNG\r\n\x1A\n"},
    {"image/jpeg", 0, "\xFF\xD8\xFF"},
    {"image/gif", 0, "GIF87a"},
    {"image/gif", 0, "GIF89a"},
    {"image/webp", 8, "WEBP"},
}};

// The first signature in table order whose bytes sit at its offset gives the type, and WebP also
// needs "RIFF" at the start. Clamping the offset with std::min keeps substr in range: a 5-byte
// input checked at offset 8 yields an empty view, which matches nothing.
std::optional<std::string_view> image_type(std::string_view bytes) {
  for (const Signature& s : kImageSignatures) {
    if (bytes.substr(std::min(s.offset, bytes.size())).starts_with(s.bytes) &&
        (s.content_type != "image/webp" || bytes.starts_with("RIFF")))
      return s.content_type;
  }
  return std::nullopt;
}

// Standard padded base64, where each group of up to three bytes becomes four characters. For the
// single byte "M" (0x4D), the group is 0x4D0000 and its first two sextets are 19 and 16, giving
// "TQ==".
std::string base64(std::string_view bytes) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Exactly four output characters for every started group of three input bytes, padding included.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 3; ++j)
      group = (group << 8) | (j < n ? static_cast<unsigned char>(bytes[i + j]) : 0u);
    // n input bytes fill n + 1 sextets, and the rest of the last group's four places are "=".
    for (std::size_t j = 0; j < 4; ++j) out += j <= n ? kAlphabet[(group >> (18 - 6 * j)) & 63] : '=';
  }
  return out;
}

// The largest file whose data URL can still fit the limit (base64 makes 4 bytes of every 3).
constexpr std::size_t kArtworkFileLimit = kArtworkLimit / 4 * 3;

std::optional<std::string> image_file_as_data_url(const Url& url) {
  if (!url.host || !url.host->empty()) return std::nullopt;  // another machine's file
  const std::string path = percent_decode(url.path);
  if (path.find('\0') != std::string::npos) return std::nullopt;
  // At most 2,250,000 bytes. Even a file of exactly that size becomes 3,000,000 base64 characters,
  // and the "data:…;base64," prefix then pushes it past the limit, so the check below still
  // rejects it.
  auto bytes = files::read_regular_file(path, kArtworkFileLimit);
  if (!bytes) return std::nullopt;
  auto type = image_type(*bytes);
  if (!type) return std::nullopt;
  std::string data_url = "data:" + std::string(*type) + ";base64," + base64(*bytes);
  if (data_url.size() > kArtworkLimit) return std::nullopt;
  return data_url;
}

}  // namespace

// A data URL is passed on without looking at its content. Among parsed URLs only https is returned
// unchanged, file URLs are converted, and any other scheme gives nothing.
std::optional<std::string> artwork_for(std::string_view art_url) {
  if (art_url.size() > kArtworkLimit) return std::nullopt;
  if (art_url.starts_with("data:")) return std::string(art_url);
  auto url = parse_url(art_url);
  if (!url) return std::nullopt;
  if (url->scheme == "https") return std::string(art_url);
  if (url->scheme == "file") return image_file_as_data_url(*url);
  return std::nullopt;
}

}  // namespace gantrove::catalogs::media
