/*
 * Decodes an in-memory image into a tightly packed RGBA icon, and builds the default window icon
 * from the embedded "/icon.png" asset. The decoder feeds the bytes to a gdk-pixbuf loader and
 * accepts only 8-bit RGB results. It then adds an alpha channel and copies each pixel row without
 * the row padding. Every failure along the way gives an empty optional rather than a partial icon.
 */
#include "config/assets.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>

namespace gantrove::config {
namespace {
// Deleter that drops one GObject reference, so the loader and the converted pixbuf are released on
// every return path.
struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
}  // namespace

std::optional<desktop::Icon> decode_icon(std::string_view image) {
  std::unique_ptr<GdkPixbufLoader, Unref> loader(gdk_pixbuf_loader_new());
  GError* error = nullptr;
  bool ok = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(image.data()), image.size(),
                                    &error);
  // close() must run even after a failed write, or the loader complains when it is freed.
  ok = gdk_pixbuf_loader_close(loader.get(), ok ? &error : nullptr) && ok;
  // Close receives the error slot only when the write succeeded, so at most one error is ever
  // stored here and a single free is enough.
  if (error) g_error_free(error);
  if (!ok) return std::nullopt;
  // The pixbuf stays owned by the loader, so it is not wrapped in a unique_ptr and is only valid
  // while the loader lives.
  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (!decoded || gdk_pixbuf_get_colorspace(decoded) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(decoded) != 8)
    return std::nullopt;
  // Passing false means no colour is made transparent. The result is a new pixbuf with four
  // channels that is owned here, and it is never the loader's.
  std::unique_ptr<GdkPixbuf, Unref> rgba(gdk_pixbuf_add_alpha(decoded, false, 0, 0, 0));
  if (!rgba) return std::nullopt;
  desktop::Icon icon;
  icon.width = gdk_pixbuf_get_width(rgba.get());
  icon.height = gdk_pixbuf_get_height(rgba.get());
  if (icon.width <= 0 || icon.height <= 0) return std::nullopt;
  const int stride = gdk_pixbuf_get_rowstride(rgba.get());
  const guchar* pixels = gdk_pixbuf_read_pixels(rgba.get());
  // Rows may be padded, so the stride can exceed width times four. With width 3, each row copies
  // 12 bytes even when the stride is 16.
  const std::size_t row = static_cast<std::size_t>(icon.width) * 4;
  icon.rgba.reserve(row * icon.height);
  for (int y = 0; y < icon.height; ++y)
    icon.rgba.insert(icon.rgba.end(), pixels + static_cast<std::size_t>(y) * stride,
                     pixels + static_cast<std::size_t>(y) * stride + row);
  return icon;
}

std::optional<desktop::Icon> default_window_icon() {
  const EmbeddedAsset* png = nullptr;
  // The whole table is scanned, so if a name appeared twice the last match would win.
  for (const auto& asset : embedded_assets())
    if (asset.name == "/icon.png") png = &asset;
  if (!png) return std::nullopt;
  auto bytes = brotli_decompress(png->data);
  if (!bytes) return std::nullopt;
  return decode_icon(*bytes);
}

}  // namespace gantrove::config
