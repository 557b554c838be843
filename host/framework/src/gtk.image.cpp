/*
 * Turns image data into GdkPixbufs: PNG bytes go through a pixbuf loader, raw RGBA pixels are
 * wrapped in a copy of them. Each failure is reported under the caller's label and yields null.
 */
#include "gtk.image.hpp"

#include "report.hpp"

namespace quill::fw::gtk {

GObjectPtr<GdkPixbuf> decode_png(std::span<const std::byte> png, std::string_view what) {
  if (png.empty()) return {};
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  GError* raw = nullptr;
  const auto* data = reinterpret_cast<const guchar*>(png.data());
  bool ok = loader && gdk_pixbuf_loader_write(loader.get(), data, png.size(), &raw) != FALSE;
  // The write's error is kept apart because raw is reused by the close, and the write's message is
  // the one reported first.
  GErrorPtr write_error(std::exchange(raw, nullptr));
  // A loader is closed also after a failed write, or it complains when it goes.
  ok = loader && gdk_pixbuf_loader_close(loader.get(), ok ? &raw : nullptr) != FALSE && ok;
  GErrorPtr close_error(raw);
  // The loader owns the pixbuf it returns, so hold takes a reference that outlives the loader.
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  if (pixbuf != nullptr) return hold(pixbuf);
  const GError* error = write_error ? write_error.get() : close_error.get();
  report_failure(what, error ? error->message : "not a PNG image");
  return {};
}

GObjectPtr<GdkPixbuf> pixbuf_from_rgba(const RgbaImageView& image, std::string_view what) {
  if (image.pixels.empty()) return {};
  // Four bytes per pixel: a 2 by 3 image needs exactly 24 bytes, and a zero side with pixels fails
  // too.
  if (image.width == 0 || image.height == 0 || image.pixels.size() != std::size_t{image.width} * image.height * 4) {
    report_failure(what, "the pixels do not fill the image's size");
    return {};
  }
  GBytesPtr bytes(g_bytes_new(image.pixels.data(), image.pixels.size()));
  // Rows are packed at width times four bytes; the GBytes copy keeps the pixels alive after the
  // caller's view goes.
  return hold(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                        static_cast<int>(image.height), static_cast<int>(image.width * 4)));
}

} // namespace quill::fw::gtk
