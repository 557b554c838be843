#pragma once

#include "gtk.ptr.hpp"
#include "quill/framework/backend.hpp"

#include <cstddef>
#include <span>
#include <string_view>

namespace quill::fw::gtk {

/// Decodes PNG bytes; null for no bytes, and null with a line on standard error
/// (naming `what`) for bytes that are not a PNG image. Main thread only.
GObjectPtr<GdkPixbuf> decode_png(std::span<const std::byte> png, std::string_view what);

/// A copy of straight RGBA pixels; null for no pixels, and null with a line on
/// standard error (naming `what`) when their count does not fit the size.
GObjectPtr<GdkPixbuf> pixbuf_from_rgba(const RgbaImageView& image, std::string_view what);

} // namespace quill::fw::gtk
