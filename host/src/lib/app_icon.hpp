#pragma once

#include <cstddef>
#include <span>

namespace quill {

/// The application icon, web/icons/icon_128x128.png compiled in: a 128 x 128
/// PNG with 8-bit RGBA channels, the same picture as the page's 128-pixel icon.
/// It lives in read-only data for the whole run.
std::span<const std::byte> app_icon_png();

} // namespace quill
