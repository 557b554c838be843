#pragma once

#include "perfect_hash.hpp"
#include "quill/context/asset_index.hpp"
#include "quill/framework/result.hpp"

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace quill::assetgen {

struct PackOptions {
  int quality = 11;  // Brotli quality, 0 to 11
  int window = 22;   // Brotli window bits, 10 to 24
  unsigned threads = 0; // 0: one per processor
  std::filesystem::path cache; // streams kept between runs; empty: none
};

/// The web application's files packed for the program: keys in ascending byte
/// order, one Brotli stream per distinct content, the perfect hash and the
/// script hashes. Not copyable: the entries view the keys it holds.
struct PackedAssets {
  PackedAssets() = default;
  PackedAssets(PackedAssets&&) = default;
  PackedAssets& operator=(PackedAssets&&) = default;
  PackedAssets(const PackedAssets&) = delete;
  PackedAssets& operator=(const PackedAssets&) = delete;

  std::vector<std::string> keys;
  std::vector<context::AssetEntry> entries;
  std::vector<std::byte> blob;
  PerfectHash hash;
  std::vector<std::string> script_hash_texts;
  std::vector<context::CspHashEntry> script_hashes;

  /// A view for lookups, without an icon.
  context::AssetIndex index() const;
};

/// Packs `files` (paths relative to `root`, "/" between folders) under the
/// keys "/" + path. Fails naming the file that cannot be read.
fw::Result<PackedAssets> pack_assets(const std::filesystem::path& root, std::span<const std::string> files,
                                     const PackOptions& options = {});

} // namespace quill::assetgen
