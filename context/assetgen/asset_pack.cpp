/*
 * Turns a list of web files into one packed table. Each file is read under its "/"-prefixed key in
 * sorted order, and identical contents are kept only once. Each distinct content becomes one
 * Brotli stream, made through the stream cache on a small thread pool, and the streams are laid
 * end to end in one blob. Each key's entry then points at its content's stream, and the perfect
 * hash is built over the sorted keys.
 */
#include "asset_pack.hpp"

#include "brotli_stream.hpp"
#include "script_hash.hpp"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <thread>

namespace quill::assetgen {
namespace {

fw::Result<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fw::make_error("cannot read " + path.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fw::make_error("cannot read " + path.string());
  return bytes;
}

/// Streams every text on its own thread pool; an empty result marks a failure.
std::vector<std::string> compress_all(const std::vector<const std::string*>& inputs, const PackOptions& options) {
  const StreamCache cache(options.cache, options.quality, options.window);
  std::vector<std::string> outputs(inputs.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    // Each thread claims the next unclaimed index from the shared counter, so every input is
    // compressed once into its own slot and no lock is needed.
    for (std::size_t i; (i = next++) < inputs.size();) outputs[i] = cache.stream(*inputs[i]);
  };
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of one thread.
  const unsigned wanted = options.threads != 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());
  {
    std::vector<std::jthread> pool;
    // The calling thread works too, so only min(wanted, inputs) - 1 extra threads start: with 8
    // wanted and 3 inputs, two start, and with no inputs none start.
    for (unsigned i = 1; i < std::min<std::size_t>(wanted, inputs.size()); ++i) pool.emplace_back(work);
    work();
  }
  // This runs after the block has closed and the jthreads have joined, so every stream is final
  // before stale cache files are removed.
  cache.keep_only(inputs);
  return outputs;
}

} // namespace

context::AssetIndex PackedAssets::index() const {
  return {.entries = entries,
          .displacements = hash.displacements,
          .slots = hash.slots,
          .blob = blob,
          .script_hashes = script_hashes};
}

fw::Result<PackedAssets> pack_assets(const std::filesystem::path& root, std::span<const std::string> files,
                                     const PackOptions& options) {
  PackedAssets pack;
  for (const auto& file : files) pack.keys.push_back("/" + file);
  std::sort(pack.keys.begin(), pack.keys.end());

  // Read every file; equal contents share one stream, in the order of their first key.
  std::vector<std::string> contents;
  std::map<std::string, std::size_t> content_numbers;
  std::vector<std::size_t> content_of_key;
  for (const auto& key : pack.keys) {
    auto bytes = read_file(root / std::filesystem::path(key.substr(1)));
    if (!bytes) return fw::make_error(bytes.error());
    if (key.ends_with(".js")) {
      pack.script_hash_texts.push_back(script_hash(bytes.value()));
    }
    // try_emplace keeps the first number given to a content, so two keys with equal bytes share
    // one content number and one stream.
    const auto [it, added] = content_numbers.try_emplace(bytes.value(), contents.size());
    if (added) contents.push_back(std::move(bytes).value());
    content_of_key.push_back(it->second);
  }
  for (const auto& text : pack.script_hash_texts)
    pack.script_hashes.push_back({.kind = context::CspHashEntry::Kind::script, .value = text});

  std::vector<const std::string*> inputs;
  for (const auto& content : contents) inputs.push_back(&content);
  const auto streams = compress_all(inputs, options);
  std::vector<std::uint32_t> offsets;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    if (streams[i].empty()) return fw::make_error("Brotli compression failed");
    // A stream must end below 2^32 because offsets are 32-bit; checking before appending keeps the
    // cast exact.
    if (pack.blob.size() + streams[i].size() > std::numeric_limits<std::uint32_t>::max())
      return fw::make_error("the web application is too large to embed");
    offsets.push_back(static_cast<std::uint32_t>(pack.blob.size()));
    const auto* begin = reinterpret_cast<const std::byte*>(streams[i].data());
    pack.blob.insert(pack.blob.end(), begin, begin + streams[i].size());
  }
  for (std::size_t k = 0; k < pack.keys.size(); ++k) {
    const std::size_t c = content_of_key[k];
    if (contents[c].size() > std::numeric_limits<std::uint32_t>::max())
      return fw::make_error(pack.keys[k] + " is too large to embed");
    // Keys that share a content share its offset and size; size is the compressed length and
    // raw_size the decoded length.
    pack.entries.push_back({.key = pack.keys[k],
                            .offset = offsets[c],
                            .size = static_cast<std::uint32_t>(streams[c].size()),
                            .raw_size = static_cast<std::uint32_t>(contents[c].size())});
  }

  // Files listed twice fail here as duplicate keys.
  auto hash = build_perfect_hash(pack.keys);
  if (!hash) return fw::make_error(hash.error());
  pack.hash = std::move(hash).value();
  return pack;
}

} // namespace quill::assetgen
