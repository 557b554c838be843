#pragma once

#include "quill/context/asset_index.hpp"
#include "quill/framework/assets.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quill::context {

/// The table generated from the tracked web files, in read-only data.
const AssetIndex& embedded_asset_index();

/// An asset table over a generated index: one perfect-hash probe per lookup,
/// and only the requested file is decompressed. Safe from any thread.
class EmbeddedAssetTable final : public fw::AssetTable {
public:
  explicit EmbeddedAssetTable(const AssetIndex& index) : m_index(index) {}
  std::optional<std::string> get(std::string_view key) const override;
  std::vector<std::string> keys() const override;
  /// The key's Brotli stream as stored; files with equal bytes share one.
  std::optional<std::span<const std::byte>> stored(std::string_view key) const;

private:
  AssetIndex m_index;
};

} // namespace quill::context
