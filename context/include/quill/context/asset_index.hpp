#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quill::context {

/// One file of the embedded web application: its key ("/index.html") and where
/// its Brotli stream lies in the blob. Files with equal bytes share one stream.
struct AssetEntry {
  std::string_view key;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;     // compressed bytes
  std::uint32_t raw_size = 0; // bytes after decompression
};

/// A content-security hash: "'sha256-" + Base64 of the digest + "'".
struct CspHashEntry {
  enum class Kind { script, style } kind = Kind::script;
  std::string_view value;
};

/// The table as the generator lays it out: entries sorted by key, a minimal
/// perfect hash over them, the compressed blob, the script hashes sorted by
/// key, and the 16 x 16 straight RGBA default window icon.
struct AssetIndex {
  std::span<const AssetEntry> entries;
  /// Per first-level bucket: 0 empty, > 0 the seed of the second hash, < 0
  /// the entry's slot as -(slot + 1).
  std::span<const std::int32_t> displacements;
  /// Entry numbers by slot of the perfect hash.
  std::span<const std::uint16_t> slots;
  std::span<const std::byte> blob;
  std::span<const CspHashEntry> script_hashes;
  unsigned icon_width = 0;
  unsigned icon_height = 0;
  std::span<const std::uint8_t> icon_rgba;
};

/// The key hash of both levels: FNV-1a from `seed`, then a final mix so that
/// nearby seeds spread the keys independently.
constexpr std::uint32_t asset_key_hash(std::uint32_t seed, std::string_view key) {
  std::uint32_t hash = 2166136261u ^ (seed * 0x9e3779b9u);
  for (const char c : key) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  hash ^= hash >> 16;
  hash *= 0x85ebca6bu;
  hash ^= hash >> 13;
  hash *= 0xc2b2ae35u;
  hash ^= hash >> 16;
  return hash;
}

/// The entry of `key`, by one probe and one comparison; nothing for a key the
/// index does not hold. Allocates nothing.
constexpr std::optional<std::size_t> find_asset(const AssetIndex& index, std::string_view key) {
  const std::size_t count = index.slots.size();
  if (count == 0 || index.displacements.size() != count) return std::nullopt;
  const std::int32_t displacement = index.displacements[asset_key_hash(0, key) % count];
  if (displacement == 0) return std::nullopt;
  const std::size_t slot = displacement < 0 ? static_cast<std::size_t>(-(displacement + 1))
                                            : asset_key_hash(static_cast<std::uint32_t>(displacement), key) % count;
  const std::size_t entry = index.slots[slot];
  if (entry >= index.entries.size() || index.entries[entry].key != key) return std::nullopt;
  return entry;
}

} // namespace quill::context
