#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quill::assetgen {

/// `bytes` as one Brotli stream (RFC 7932) at `quality` and `window` bits. A file
/// that the encoder shrinks by less than a sixteenth is stored in uncompressed
/// meta-blocks instead, which decode at the speed of a copy. Empty on failure.
std::string brotli_stream(std::string_view bytes, int quality, int window);

/// `bytes` in uncompressed meta-blocks of at most 64 KiB: a valid Brotli stream.
std::string stored_brotli_stream(std::string_view bytes);

/// Streams of earlier runs, one file per content and settings, so that a run after
/// one edited file compresses only that file. Without a folder it keeps nothing.
class StreamCache {
public:
  StreamCache(std::filesystem::path folder, int quality, int window);

  /// The stream of `bytes`, from the cache or made now (and then kept); empty on failure.
  std::string stream(std::string_view bytes) const;

  /// Removes the kept streams of contents that are not among `kept_bytes`.
  void keep_only(const std::vector<const std::string*>& kept_bytes) const;

private:
  std::filesystem::path entry_path(std::string_view bytes) const;

  std::filesystem::path m_folder;
  int m_quality;
  int m_window;
};

} // namespace quill::assetgen
