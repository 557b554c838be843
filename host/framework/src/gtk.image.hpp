#pragma once

#include "gtk.ptr.hpp"

#include <cstddef>
#include <span>
#include <string_view>

namespace quill::fw::gtk {

/// Decodes PNG bytes; null for no bytes, and null with a line on standard error
/// (naming `what`) for bytes that are not a PNG image. Main thread only.
GObjectPtr<GdkPixbuf> decode_png(std::span<const std::byte> png, std::string_view what);

} // namespace quill::fw::gtk
