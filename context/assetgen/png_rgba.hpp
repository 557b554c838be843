#pragma once

#include "quill/framework/result.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace quill::assetgen {

struct RgbaImage {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<std::uint8_t> pixels; // 8-bit straight RGBA, rows top to bottom
};

/// Decodes a PNG image of any colour type into straight RGBA.
fw::Result<RgbaImage> decode_png_rgba(std::string_view png);

} // namespace quill::assetgen
