#pragma once

#include "quill/framework/unique_fd.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quill {

/// The folder of a cache file (root / hash folder / name). The cache root and
/// the hash folder, `file`'s two parent folders, are opened without following
/// links (and made private when `create` is set, with any missing folder
/// above); the folders above them may be reached through links. Closed on failure.
fw::UniqueFd open_cache_folder(const std::filesystem::path& file, bool create);

/// A ready cache file: a regular file (not a link, not a folder) that is not
/// empty, in a cache folder reached without links.
bool is_ready_cache_file(const std::filesystem::path& path);

/// A cache file being written. The bytes go to a hidden temporary file (of a
/// short name of its own) beside the target, which takes the target's place
/// only on `commit`, so a crash or a failed transfer never leaves a half file
/// under the target's name. The folder stays open from `open` to `commit`.
class CacheFileWriter {
public:
  /// Creates the target's folders (see `open_cache_folder`) and the temporary
  /// file; nothing on failure.
  static std::optional<CacheFileWriter> open(const std::filesystem::path& target);

  CacheFileWriter(CacheFileWriter&& other) noexcept;
  CacheFileWriter& operator=(CacheFileWriter&&) = delete;
  ~CacheFileWriter(); // removes the temporary file unless committed

  bool write(const void* data, std::size_t size);
  std::uint64_t written() const { return m_written; }
  /// Moves the file into place; false (and nothing moved) when it is empty or
  /// the move fails. True when the target is then a ready cache file.
  bool commit();

private:
  CacheFileWriter(fw::UniqueFd dir, std::filesystem::path name, std::string temp, int fd);
  void discard();

  fw::UniqueFd m_dir;
  std::filesystem::path m_name; // the target's name in m_dir
  std::string m_temp;           // the temporary file's name in m_dir; empty once gone
  int m_fd = -1;
  std::uint64_t m_written = 0;
  bool m_failed = false;
};

} // namespace quill
