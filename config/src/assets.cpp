/*
 * Serves the embedded front end: find_asset turns a request into a table name and walks its
 * fallbacks, brotli_decompress inflates the entry within a size limit, and media_type_for picks
 * the content type from the name's extension. resolve_asset chains the three, and asset_resolver
 * wraps it over embedded_assets() for the application context.
 */
#include "config/assets.hpp"

#include "common/text.hpp"
#include "common/url.hpp"

#include <brotli/decode.h>

#include <array>
#include <memory>
#include <utility>

namespace gantrove::config {

std::expected<std::string, std::string> brotli_decompress(std::string_view data, std::size_t limit) {
  // The unique_ptr destroys the decoder state on every return path, the error returns included.
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::unexpected(std::string("out of memory"));
  std::string out;
  std::size_t available_in = data.size();
  auto next_in = reinterpret_cast<const std::uint8_t*>(data.data());
  std::array<std::uint8_t, 64 * 1024> buffer;
  while (true) {
    std::size_t available_out = buffer.size();
    std::uint8_t* next_out = buffer.data();
    // All of data is handed over up front, so each call only needs fresh output space; one call
    // yields at most 64 KiB.
    auto result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out,
                                                &next_out, nullptr);
    std::size_t produced = buffer.size() - available_out;
    // out.size() never exceeds limit, so the subtraction cannot wrap; a chunk that would take out
    // past the limit fails before it is appended.
    if (produced > limit - out.size()) return std::unexpected(std::string("asset larger than the limit"));
    out.append(reinterpret_cast<const char*>(buffer.data()), produced);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0) return std::unexpected(std::string("data after the end of the stream"));
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // Input is never topped up, so a request for more means the stream ended early.
        return std::unexpected(std::string("truncated stream"));
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::unexpected(std::string("corrupt stream: ") +
                               BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
    }
  }
}

std::string_view media_type_for(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"html", "text/html;charset=utf-8"},  {"htm", "text/html;charset=utf-8"},
      {"js", "text/javascript"},            {"mjs", "text/javascript"},
      {"css", "text/css"},                  {"json", "application/json"},
      {"map", "application/json"},          {"wasm", "application/wasm"},
      {"png", "image/png"},                 {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},               {"gif", "image/gif"},
      {"webp", "image/webp"},               {"svg", "image/svg+xml"},
      {"ico", "image/vnd.microsoft.icon"},  {"wav", "audio/wav"},
      {"mp3", "audio/mpeg"},                {"ogg", "audio/ogg"},
      {"woff", "font/woff"},                {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},                  {"txt", "text/plain;charset=utf-8"},
      {"bin", "application/octet-stream"},
  };
  auto slash = name.rfind('/');
  auto dot = name.rfind('.');
  // The dot must come after the last '/', so "/v1.2/readme" has no extension; "App.JS" lowercases
  // to js and gets text/javascript.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string ext = text::ascii_lower(name.substr(dot + 1));
    for (const auto& [e, type] : kTypes)
      if (e == ext) return type;
  }
  return "application/octet-stream";
}

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view request) {
  // The host hands over the path alone; a full URL or a query that slips through is taken apart
  // here rather than looked up.
  std::string path;
  // Only a parse that yields a host counts as a full URL; anything else, such as "/a?b", is cut at
  // its first '?' or '#'.
  if (auto url = parse_url(request); url && url->host) {
    path = url->path;
  } else {
    path = request.substr(0, request.find_first_of("?#"));
  }
  if (path.ends_with('/')) path.pop_back();
  path = percent_decode(path);
  if (path.empty()) path = "index.html";
  else if (path.front() == '/') path.erase(0, 1);

  // Table names carry a leading '/' and the candidates do not, so a match needs exactly that one
  // extra leading '/'.
  auto lookup = [&](const std::string& name) -> const EmbeddedAsset* {
    for (const auto& asset : table)
      if (asset.name.size() == name.size() + 1 && asset.name.front() == '/' && asset.name.substr(1) == name)
        return &asset;
    return nullptr;
  };
  // Example: "/guide/" loses its trailing and leading slashes to become "guide", then /guide,
  // /guide.html, /guide/index.html and finally /index.html are tried.
  for (const std::string& candidate : {path, path + ".html", path + "/index.html", std::string("index.html")})
    if (const auto* asset = lookup(candidate)) return asset;
  return nullptr;
}

std::optional<desktop::Asset> resolve_asset(std::span<const EmbeddedAsset> table, std::string_view path) {
  const EmbeddedAsset* asset = find_asset(table, path);
  if (!asset) return std::nullopt;
  // A damaged entry fails like a missing one, and the media type comes from the matched name, so
  // "/guide" served from /guide.html is text/html.
  auto bytes = brotli_decompress(asset->data);
  if (!bytes) return std::nullopt;
  return desktop::Asset{std::move(*bytes), std::string(media_type_for(asset->name))};
}

desktop::AssetResolver asset_resolver() {
  // The lambda captures nothing and reads the table afresh on every call.
  return [](std::string_view path) { return resolve_asset(embedded_assets(), path); };
}

}  // namespace gantrove::config
