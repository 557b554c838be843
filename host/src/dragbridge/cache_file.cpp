#include "dragbridge/cache_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace quill {

bool is_ready_cache_file(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

void create_private_folders(const std::filesystem::path& folder) {
  std::filesystem::path partial;
  for (const auto& piece : folder) {
    partial /= piece;
    if (partial == partial.root_path()) continue;
    ::mkdir(partial.c_str(), 0700); // an existing folder answers EEXIST, which is fine
  }
}

std::optional<CacheFileWriter> CacheFileWriter::open(const std::filesystem::path& target) {
  create_private_folders(target.parent_path());
  std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  return CacheFileWriter(target, temp, fd);
}

CacheFileWriter::CacheFileWriter(std::filesystem::path target, std::filesystem::path temp, int fd)
    : m_target(std::move(target)), m_temp(std::move(temp)), m_fd(fd) {}

CacheFileWriter::CacheFileWriter(CacheFileWriter&& other) noexcept
    : m_target(std::move(other.m_target)), m_temp(std::move(other.m_temp)), m_fd(std::exchange(other.m_fd, -1)),
      m_written(other.m_written), m_failed(other.m_failed) {
  other.m_temp.clear();
}

CacheFileWriter::~CacheFileWriter() { discard(); }

void CacheFileWriter::discard() {
  if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
  if (!m_temp.empty()) ::unlink(m_temp.c_str());
  m_temp.clear();
}

bool CacheFileWriter::write(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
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
  if (m_fd < 0 || m_failed || m_written == 0) {
    discard();
    return false;
  }
  const bool closed = ::close(std::exchange(m_fd, -1)) == 0;
  if (!closed || ::rename(m_temp.c_str(), m_target.c_str()) != 0) {
    discard();
    return false;
  }
  m_temp.clear();
  return is_ready_cache_file(m_target);
}

} // namespace quill
