// Benchmark driver (not installed) for tools/bench/assets.sh: lookups and
// decompression in the embedded asset table, each beside a plain copy of the
// same bytes measured in the same run.
//
//   quill_assets_driver [--write-largest <file>]
//
// Prints one "name value" line per figure. --write-largest writes the largest
// asset's stored Brotli stream, for the brotli tool to decompress.
#include "quill/context/embedded_assets.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

/// Median seconds per call of `body` over `rounds` rounds of `calls` calls.
template <class Body>
double median_seconds(int rounds, int calls, Body body) {
  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i) body();
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count() / calls);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

volatile std::size_t sink = 0;

} // namespace

int main(int argc, char** argv) {
  using namespace quill::context;
  const EmbeddedAssetTable table(embedded_asset_index());
  const auto& index = embedded_asset_index();

  // "/index.html": probe alone, probe + decompression, and a copy of its bytes.
  const std::string page = table.get("/index.html").value();
  std::vector<char> copy(page.size());
  const double probe = median_seconds(9, 200000, [&] { sink = sink + *find_asset(index, "/index.html"); });
  const double lookup = median_seconds(9, 200, [&] { sink = sink + table.get("/index.html")->size(); });
  const double page_copy = median_seconds(9, 2000, [&] {
    std::memcpy(copy.data(), page.data(), page.size());
    sink = sink + static_cast<unsigned char>(copy[page.size() / 2]);
  });

  // The largest asset: decompression throughput against a copy of the same bytes.
  const AssetEntry* largest = &index.entries[0];
  for (const auto& entry : index.entries)
    if (entry.raw_size > largest->raw_size) largest = &entry;
  const std::string big = table.get(largest->key).value();
  std::vector<char> big_copy(big.size());
  const double decode = median_seconds(9, 20, [&] { sink = sink + table.get(largest->key)->size(); });
  const double big_memcpy = median_seconds(9, 200, [&] {
    std::memcpy(big_copy.data(), big.data(), big.size());
    sink = sink + static_cast<unsigned char>(big_copy[big.size() / 2]);
  });
  // The most compressible asset of some size shows the decoder at work rather than stored blocks.
  const AssetEntry* text = nullptr;
  for (const auto& entry : index.entries)
    if (entry.raw_size >= 4096 && (!text || entry.raw_size * 1.0 / entry.size > text->raw_size * 1.0 / text->size))
      text = &entry;
  const double text_decode = median_seconds(9, 50, [&] { sink = sink + table.get(text->key)->size(); });

  std::printf("index_html_bytes %zu\n", page.size());
  std::printf("index_html_probe_ns %.1f\n", probe * 1e9);
  std::printf("index_html_lookup_ms %.4f\n", lookup * 1e3);
  std::printf("index_html_memcpy_ms %.4f\n", page_copy * 1e3);
  std::printf("largest_key %s\n", std::string(largest->key).c_str());
  std::printf("largest_bytes %u\n", largest->raw_size);
  std::printf("largest_stored_bytes %u\n", largest->size);
  std::printf("largest_decode_mb_s %.1f\n", big.size() / decode / 1e6);
  std::printf("largest_memcpy_mb_s %.1f\n", big.size() / big_memcpy / 1e6);
  std::printf("text_key %s\n", std::string(text->key).c_str());
  std::printf("text_bytes %u\n", text->raw_size);
  std::printf("text_stored_bytes %u\n", text->size);
  std::printf("text_decode_mb_s %.1f\n", text->raw_size / text_decode / 1e6);

  for (int i = 1; i + 1 < argc; i += 2) {
    const AssetEntry* entry = std::strcmp(argv[i], "--write-largest") == 0 ? largest
                              : std::strcmp(argv[i], "--write-text") == 0  ? text
                                                                           : nullptr;
    if (entry == nullptr) continue;
    std::ofstream(argv[i + 1], std::ios::binary)
        .write(reinterpret_cast<const char*>(index.blob.data() + entry->offset), entry->size);
  }
  return 0;
}
