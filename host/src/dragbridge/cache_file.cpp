/*
 * Writes cache files so that a file appears under its final name only when it is complete and
 * non-empty. open_cache_folder opens the three folder levels above the file one at a time and
 * refuses links at the last two levels. CacheFileWriter::open creates a hidden temporary file in
 * that held-open folder, write appends to it, and commit closes it and renames it to the target.
 * discard, which the destructor also runs, removes any temporary file that is left.
 */
#include "dragbridge/cache_file.hpp"

#include "quill/framework/paths.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

namespace quill {
namespace {

/// A fresh hidden name of fixed length, whatever the length of the target's.
std::string temporary_name() {
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t value = 0;
  // When getrandom cannot fill all 8 bytes without blocking, the name falls back to the process id
  // in the high half, XORed with a per-process counter.
  if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value))
    value = (static_cast<std::uint64_t>(::getpid()) << 32) ^ ++counter; // the exclusive create still refuses a taken name
  char name[24];
  // The 16 hex digits after ".part-" make 22 characters, which with the terminator fit the 24-byte
  // buffer.
  std::snprintf(name, sizeof name, ".part-%016llx", static_cast<unsigned long long>(value));
  return name;
}

/// A non-empty regular file named `name` in the open folder `dir`; a link is not followed.
bool is_ready_at(int dir, const char* name) {
  struct stat info {};
  return ::fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

} // namespace

fw::UniqueFd open_cache_folder(const std::filesystem::path& file, bool create) {
  const std::filesystem::path hash = file.parent_path();
  const std::filesystem::path root = hash.parent_path();
  const std::filesystem::path base = root.parent_path();
  // Only base is created by path; the two levels below it are made with mkdirat relative to the
  // open handle.
  if (create) fw::create_private_folders(base);
  fw::UniqueFd dir(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (const std::filesystem::path& name : {root.filename(), hash.filename()}) {
    if (!dir) break;
    if (create) ::mkdirat(dir.get(), name.c_str(), 0700); // an existing folder answers EEXIST, which is fine
    dir = fw::UniqueFd(::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  return dir;
}

bool is_ready_cache_file(const std::filesystem::path& path) {
  const fw::UniqueFd dir = open_cache_folder(path, false);
  return dir && is_ready_at(dir.get(), path.filename().c_str());
}

std::optional<CacheFileWriter> CacheFileWriter::open(const std::filesystem::path& target) {
  fw::UniqueFd dir = open_cache_folder(target, true);
  if (!dir || target.filename().empty()) return std::nullopt;
  // Up to 16 names are tried: only EEXIST, meaning the name is taken, leads to another try, and
  // any other error ends the attempt at once.
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string temp = temporary_name();
    const int fd = ::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return CacheFileWriter(std::move(dir), target.filename(), std::move(temp), fd);
    if (errno != EEXIST) break;
  }
  return std::nullopt;
}

CacheFileWriter::CacheFileWriter(fw::UniqueFd dir, std::filesystem::path name, std::string temp, int fd)
    : m_dir(std::move(dir)), m_name(std::move(name)), m_temp(std::move(temp)), m_fd(fd) {}

CacheFileWriter::CacheFileWriter(CacheFileWriter&& other) noexcept
    : m_dir(std::move(other.m_dir)), m_name(std::move(other.m_name)), m_temp(std::move(other.m_temp)),
      m_fd(std::exchange(other.m_fd, -1)), m_written(other.m_written), m_failed(other.m_failed) {
  other.m_temp.clear();
}

CacheFileWriter::~CacheFileWriter() { discard(); }

void CacheFileWriter::discard() {
  if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
  if (!m_temp.empty()) ::unlinkat(m_dir.get(), m_temp.c_str(), 0);
  m_temp.clear();
}

bool CacheFileWriter::write(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  // Short writes loop until every byte is written and EINTR retries; any other error sets
  // m_failed, which makes every later write and the commit fail too.
  while (size > 0 && !m_failed) {
    const ssize_t done = ::write(m_fd, bytes, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      m_failed = true;
      break;
    }
    bytes += done;
    size -= static_cast<std::size_t>(done);
    m_written += static_cast<std::uint64_t>(done);
  }
  return !m_failed;
}

bool CacheFileWriter::commit() {
  // An empty file is never committed: when nothing was written, the temporary file is removed and
  // commit returns false.
  if (m_fd < 0 || m_failed || m_written == 0) {
    discard();
    return false;
  }
  const bool closed = ::close(std::exchange(m_fd, -1)) == 0;
  // Both names are read in the folder held open: a link put in its place meanwhile is not followed.
  if (!closed || ::renameat(m_dir.get(), m_temp.c_str(), m_dir.get(), m_name.c_str()) != 0) {
    discard();
    return false;
  }
  m_temp.clear();
  // After the rename, the result is checked again as a non-empty regular file under its final
  // name.
  return is_ready_at(m_dir.get(), m_name.c_str());
}

} // namespace quill
