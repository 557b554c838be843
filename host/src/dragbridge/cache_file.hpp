#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace quill {

/// A ready cache file: a regular file (not a link, not a folder) that is not empty.
bool is_ready_cache_file(const std::filesystem::path& path);

/// Creates `folder` with its missing ancestors, each new one private (mode 0700).
/// Failures are left to the write that follows.
void create_private_folders(const std::filesystem::path& folder);

/// A cache file being written. The bytes go to a hidden temporary file beside
/// the target, which takes the target's place only on `commit`, so a crash or
/// a failed transfer never leaves a half file under the target's name.
class CacheFileWriter {
public:
  /// Creates the target's folders and the temporary file; nothing on failure.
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
  CacheFileWriter(std::filesystem::path target, std::filesystem::path temp, int fd);
  void discard();

  std::filesystem::path m_target;
  std::filesystem::path m_temp;
  int m_fd = -1;
  std::uint64_t m_written = 0;
  bool m_failed = false;
};

} // namespace quill
