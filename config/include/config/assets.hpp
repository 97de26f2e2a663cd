// The front end compiled into the executable: a table of Brotli-compressed files keyed by path,
// and the resolver that answers the app origin's requests from it.
#pragma once

#include "desktop/context.hpp"

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace gantrove::config {

struct EmbeddedAsset {
  std::string_view name;  // "/index.html", "/assets/index-<hash>.js", ...
  std::string_view data;  // Brotli-compressed; identical files share one block
};

// The table generated from the built front end.
std::span<const EmbeddedAsset> embedded_assets();

// Largest asset the resolver decompresses.
inline constexpr std::size_t kMaxAssetSize = 64u << 20;

// Decompresses a Brotli stream of at most `limit` bytes of output.
std::expected<std::string, std::string> brotli_decompress(std::string_view data,
                                                          std::size_t limit = kMaxAssetSize);

// Media type by file name ("application/wasm" for ".wasm"; "application/octet-stream" when unknown).
std::string_view media_type_for(std::string_view name);

// The table entry a request path names: one trailing "/" removed, percent-decoded, empty means
// the start page; then the path, the path + ".html", the path + "/index.html", and finally the
// start page. A query or fragment on the path is ignored. Null when not even the start page exists.
const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view path);

// find_asset, then the decompressed bytes and media type. Nullopt: not found (or a damaged entry).
std::optional<desktop::Asset> resolve_asset(std::span<const EmbeddedAsset> table, std::string_view path);

// The resolver over the embedded table, for the application context.
desktop::AssetResolver asset_resolver();

// The default window icon: the embedded "/icon.png" decoded into RGBA. Nullopt on any failure.
std::optional<desktop::Icon> default_window_icon();
// Decodes PNG (or any format gdk-pixbuf reads) bytes into 8-bit RGBA rows without padding.
std::optional<desktop::Icon> decode_icon(std::string_view image);

}  // namespace gantrove::config
