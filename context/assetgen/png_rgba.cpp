/*
 * Decodes a PNG held in memory into 8-bit RGBA through libpng's simplified API.
 */
#include "png_rgba.hpp"

#include <png.h>

namespace quill::assetgen {

fw::Result<RgbaImage> decode_png_rgba(std::string_view png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0)
    return fw::make_error(std::string("not a PNG image: ") + image.message);
  image.format = PNG_FORMAT_RGBA;
  // With the RGBA format this is width × height × 4 bytes: a 16 × 16 icon needs 1024.
  RgbaImage out{.width = image.width, .height = image.height, .pixels = std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  // A row stride of 0 means the rows are packed with no gap.
  if (png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) == 0) {
    std::string message = image.message;
    png_image_free(&image);
    return fw::make_error("cannot decode the PNG image: " + message);
  }
  return out;
}

} // namespace quill::assetgen
