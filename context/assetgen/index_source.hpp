#pragma once

#include "asset_pack.hpp"
#include "png_rgba.hpp"

#include <string>
#include <string_view>

namespace quill::assetgen {

/// The C++ source that defines `quill::context::embedded_asset_index()` over
/// `pack`, with the blob file at `blob_path` pulled in by `.incbin`.
std::string index_source(const PackedAssets& pack, const RgbaImage& icon, std::string_view blob_path);

/// `text` as a C++ string literal: printable ASCII kept, everything else escaped.
std::string cpp_literal(std::string_view text);

} // namespace quill::assetgen
