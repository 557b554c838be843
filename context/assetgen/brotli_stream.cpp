/*
 * Produces Brotli streams for the packer. Files are compressed with the library encoder, and files
 * it barely shrinks are written instead as uncompressed meta-blocks built bit by bit. StreamCache
 * stores each stream in a folder, named from the SHA-256 of its content and its settings, and
 * reuses it on a later run. After packing, it deletes every stored stream whose content was not
 * packed.
 */
#include "brotli_stream.hpp"

#include "file_write.hpp"
#include "script_hash.hpp"

#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>

namespace quill::assetgen {
namespace {

std::string sha256_hex(std::string_view bytes) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char byte : sha256_digest(bytes)) {
    out += hex[byte >> 4];
    out += hex[byte & 15];
  }
  return out;
}

} // namespace

std::string stored_brotli_stream(std::string_view bytes) {
  constexpr std::size_t block = std::size_t{1} << 16;
  std::string out;
  // Each block costs three header bytes and the end one more byte, so this reservation covers the
  // whole output.
  out.reserve(bytes.size() + 3 * (bytes.size() / block + 1) + 1);
  // Header fields fill each byte from its least significant bit.
  std::uint32_t bits = 0;
  int count = 0;
  const auto put = [&](std::uint32_t value, int width) {
    bits |= value << count;
    // Whole bytes are emitted as soon as eight bits gather; the rest waits in bits until the next
    // put or pad.
    for (count += width; count >= 8; count -= 8, bits >>= 8) out += static_cast<char>(bits & 0xff);
  };
  const auto pad = [&] {
    if (count > 0) out += static_cast<char>(bits & 0xff);
    bits = 0;
    count = 0;
  };
  put(0, 1); // window bits 16
  for (std::size_t at = 0; at < bytes.size(); at += block) {
    const std::size_t length = std::min(block, bytes.size() - at);
    put(0, 1);                                      // not the last meta-block
    put(0, 2);                                      // its length in four nibbles
    // MLEN - 1 in 16 bits, so a full block of 65536 bytes is written as 65535.
    put(static_cast<std::uint32_t>(length - 1), 16); // length - 1
    put(1, 1);                                      // uncompressed
    pad();                                          // the bytes start on a byte boundary
    out.append(bytes.substr(at, length));
  }
  // An empty input gets only the window bit and these two bits, one byte in all.
  put(1, 1); // last meta-block
  put(1, 1); // and empty
  pad();
  return out;
}

std::string brotli_stream(std::string_view bytes, int quality, int window) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
  std::size_t size = out.size();
  if (BrotliEncoderCompress(quality, window, BROTLI_MODE_GENERIC, bytes.size(),
                            reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                            reinterpret_cast<uint8_t*>(out.data())) == BROTLI_FALSE)
    return {};
  out.resize(size);
  // Already-packed data (images, fonts) gains a few per cent at most, and its coded
  // literals would decode several times slower than a copy.
  if (!bytes.empty() && out.size() > bytes.size() - bytes.size() / 16) return stored_brotli_stream(bytes);
  return out;
}

StreamCache::StreamCache(std::filesystem::path folder, int quality, int window)
    : m_folder(std::move(folder)), m_quality(quality), m_window(window) {
  std::error_code ignored;
  // A folder that cannot be created is not an error; the streams are then simply compressed again.
  if (!m_folder.empty()) std::filesystem::create_directories(m_folder, ignored);
}

std::filesystem::path StreamCache::entry_path(std::string_view bytes) const {
  // Quality and window are part of the name, so changing either misses the cache instead of
  // reusing a stream made with other settings.
  return m_folder / (sha256_hex(bytes) + "-q" + std::to_string(m_quality) + "-w" + std::to_string(m_window) + ".br");
}

std::string StreamCache::stream(std::string_view bytes) const {
  if (m_folder.empty()) return brotli_stream(bytes, m_quality, m_window);
  const auto path = entry_path(bytes);
  if (std::ifstream in{path, std::ios::binary}) {
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An unreadable or empty kept file falls through to compressing anew.
    if (!in.bad() && !kept.empty()) return kept;
  }
  std::string made = brotli_stream(bytes, m_quality, m_window);
  if (!made.empty()) write_file_atomically(path, made); // a stream not kept is only made again
  return made;
}

void StreamCache::keep_only(const std::vector<const std::string*>& kept_bytes) const {
  if (m_folder.empty()) return;
  std::set<std::filesystem::path> kept;
  // Names are recomputed from the kept contents; anything else in the folder, leftover .tmp files
  // included, is removed.
  for (const auto* bytes : kept_bytes) kept.insert(entry_path(*bytes).filename());
  std::error_code error;
  std::vector<std::filesystem::path> stale;
  for (const auto& entry : std::filesystem::directory_iterator(m_folder, error))
    if (!kept.contains(entry.path().filename())) stale.push_back(entry.path());
  for (const auto& path : stale) std::filesystem::remove(path, error);
}

} // namespace quill::assetgen
