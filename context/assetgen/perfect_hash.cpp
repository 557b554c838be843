/*
 * Builds the two-level tables that find_asset probes. Keys are first grouped by a seed-0 hash.
 * Each group is then placed into free slots, either directly or by searching for a seed, and
 * displacements records how each group was placed.
 */
#include "perfect_hash.hpp"

#include "quill/context/asset_index.hpp"

#include <algorithm>
#include <limits>
#include <set>

namespace quill::assetgen {

fw::Result<PerfectHash> build_perfect_hash(std::span<const std::string> keys) {
  const std::size_t count = keys.size();
  // Slots hold key numbers as uint16_t, so at most 65535 keys fit.
  if (count > std::numeric_limits<std::uint16_t>::max()) return fw::make_error("too many files for the asset table");
  if (std::set<std::string>(keys.begin(), keys.end()).size() != count) return fw::make_error("duplicate asset keys");

  std::vector<std::vector<std::uint16_t>> buckets(count);
  for (std::size_t i = 0; i < count; ++i)
    buckets[context::asset_key_hash(0, keys[i]) % count].push_back(static_cast<std::uint16_t>(i));
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

  PerfectHash hash{.displacements = std::vector<std::int32_t>(count, 0), .slots = std::vector<std::uint16_t>(count)};
  std::vector<bool> taken(count, false);
  std::size_t next_free = 0;
  for (const std::size_t bucket : order) {
    const auto& members = buckets[bucket];
    // Buckets are sorted by size, so the first empty one ends the work; the displacement of an
    // empty bucket stays 0.
    if (members.empty()) break;
    if (members.size() == 1) {
      while (taken[next_free]) ++next_free;
      taken[next_free] = true;
      hash.slots[next_free] = members[0];
      // Stored as -(slot) - 1 so that slot 0 becomes -1, never confused with a seed, which is at
      // least 1; with slot 3 as the first free slot, the value is -4.
      hash.displacements[bucket] = -static_cast<std::int32_t>(next_free) - 1;
      continue;
    }
    constexpr std::uint32_t max_seed = 1u << 24;
    std::vector<std::size_t> chosen;
    std::uint32_t seed = 1;
    for (; seed < max_seed; ++seed) {
      chosen.clear();
      for (const auto member : members) {
        const std::size_t slot = context::asset_key_hash(seed, keys[member]) % count;
        // A seed fails as soon as one key lands on a taken slot or on a slot already chosen for
        // this bucket.
        if (taken[slot] || std::find(chosen.begin(), chosen.end(), slot) != chosen.end()) break;
        chosen.push_back(slot);
      }
      if (chosen.size() == members.size()) break;
    }
    if (seed == max_seed) return fw::make_error("no perfect hash found for the asset keys");
    for (std::size_t i = 0; i < members.size(); ++i) {
      taken[chosen[i]] = true;
      hash.slots[chosen[i]] = members[i];
    }
    hash.displacements[bucket] = static_cast<std::int32_t>(seed);
  }
  return hash;
}

} // namespace quill::assetgen
