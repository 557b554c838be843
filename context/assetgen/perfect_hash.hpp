#pragma once

#include "quill/framework/result.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quill::assetgen {

/// A minimal perfect hash over a fixed set of keys, in the layout that
/// `quill::context::find_asset` probes.
struct PerfectHash {
  std::vector<std::int32_t> displacements; // per first-level bucket
  std::vector<std::uint16_t> slots;        // key number per slot
};

/// Hash and displace: buckets of the first-level hash, largest first, each get
/// the first seed that sends all their keys to free slots; buckets of one key
/// take any free slot directly. Fails for duplicate keys or too many keys.
fw::Result<PerfectHash> build_perfect_hash(std::span<const std::string> keys);

} // namespace quill::assetgen
