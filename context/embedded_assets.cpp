#include "quill/context/embedded_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace quill::context {
namespace {

/// The decoder's working memory (ring buffer, code tables), kept per thread from one lookup
/// to the next: taking and returning it for every file costs more than decoding most files.
class DecoderMemory {
public:
  static void* take(void* opaque, std::size_t size) { return static_cast<DecoderMemory*>(opaque)->bump(size); }
  static void give_back(void*, void*) {} // all of it is reused once the decoding is over

  /// Starts over for the next decoding, in one block as large as the last one needed.
  void reset() {
    if (m_blocks.size() > 1) {
      m_blocks.clear();
      add_block(m_total);
    }
    m_used = 0;
    m_done = 0;
  }

private:
  static constexpr std::size_t alignment = alignof(std::max_align_t);
  static constexpr std::size_t first_block = 256 * 1024;

  void* bump(std::size_t size) {
    size = (size + alignment - 1) / alignment * alignment;
    if (m_blocks.empty() || m_used + size > m_block_size) add_block(std::max(size, first_block));
    void* at = reinterpret_cast<char*>(m_blocks.back().get()) + m_used;
    m_used += size;
    m_total = std::max(m_total, total_in_use());
    return at;
  }

  void add_block(std::size_t size) {
    if (!m_blocks.empty()) m_done += m_used;
    m_blocks.emplace_back(new std::max_align_t[size / alignment + 1]);
    m_block_size = size;
    m_used = 0;
  }

  std::size_t total_in_use() const { return m_done + m_used; }

  std::vector<std::unique_ptr<std::max_align_t[]>> m_blocks;
  std::size_t m_block_size = 0;
  std::size_t m_used = 0;
  std::size_t m_done = 0; // bytes used in the blocks before the last
  std::size_t m_total = 0;
};

std::optional<std::span<const std::byte>> stream_of(const AssetIndex& index, std::string_view key,
                                                    std::uint32_t* raw_size = nullptr) {
  const auto entry = find_asset(index, key);
  if (!entry) return std::nullopt;
  const AssetEntry& found = index.entries[*entry];
  if (std::size_t{found.offset} + found.size > index.blob.size()) return std::nullopt;
  if (raw_size != nullptr) *raw_size = found.raw_size;
  return index.blob.subspan(found.offset, found.size);
}

} // namespace

std::optional<std::span<const std::byte>> EmbeddedAssetTable::stored(std::string_view key) const {
  return stream_of(m_index, key);
}

std::optional<std::string> EmbeddedAssetTable::get(std::string_view key) const {
  std::uint32_t raw_size = 0;
  const auto stream = stream_of(m_index, key, &raw_size);
  if (!stream) return std::nullopt;
  std::string bytes(raw_size, '\0');
  thread_local DecoderMemory memory;
  memory.reset();
  BrotliDecoderState* decoder = BrotliDecoderCreateInstance(&DecoderMemory::take, &DecoderMemory::give_back, &memory);
  if (decoder == nullptr) return std::nullopt;
  std::size_t in_left = stream->size(), out_left = bytes.size();
  const auto* in = reinterpret_cast<const uint8_t*>(stream->data());
  auto* out = reinterpret_cast<uint8_t*>(bytes.data());
  const auto result = BrotliDecoderDecompressStream(decoder, &in_left, &in, &out_left, &out, nullptr);
  BrotliDecoderDestroyInstance(decoder);
  // A stream that does not give back exactly its recorded size is answered as missing, never half.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || out_left != 0 || in_left != 0) return std::nullopt;
  return bytes;
}

std::vector<std::string> EmbeddedAssetTable::keys() const {
  std::vector<std::string> keys;
  keys.reserve(m_index.entries.size());
  for (const auto& entry : m_index.entries) keys.emplace_back(entry.key);
  return keys;
}

} // namespace quill::context
