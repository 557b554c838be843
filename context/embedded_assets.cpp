#include "quill/context/embedded_assets.hpp"

#include <brotli/decode.h>

namespace quill::context {
namespace {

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
  std::size_t size = bytes.size();
  // A stream that does not give back exactly its recorded size is answered as missing, never half.
  const auto result = BrotliDecoderDecompress(stream->size(), reinterpret_cast<const uint8_t*>(stream->data()), &size,
                                              reinterpret_cast<uint8_t*>(bytes.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != bytes.size()) return std::nullopt;
  return bytes;
}

std::vector<std::string> EmbeddedAssetTable::keys() const {
  std::vector<std::string> keys;
  keys.reserve(m_index.entries.size());
  for (const auto& entry : m_index.entries) keys.emplace_back(entry.key);
  return keys;
}

} // namespace quill::context
