#include "multisave/folder_writer.hpp"

#include "multisave/safe_name.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace quill {
namespace {

/// An owned file descriptor.
class Fd {
public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.m_fd, -1));
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return m_fd; }
  explicit operator bool() const { return m_fd >= 0; }
  int release() { return std::exchange(m_fd, -1); }
  void reset(int fd = -1) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
  }

private:
  int m_fd;
};

constexpr unsigned max_numbered_names = 10000;

fw::Error os_error(const std::string& what) { return fw::make_error(what + ": " + std::strerror(errno)); }

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t done = ::write(fd, bytes.data(), bytes.size());
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(done));
  }
  return true;
}

} // namespace

fw::Result<std::filesystem::path> write_new_file(const std::filesystem::path& folder,
                                                 const std::vector<std::string>& pieces,
                                                 std::span<const std::uint8_t> bytes) {
  if (pieces.empty()) return fw::make_error("no file name");
  // The chosen folder itself may be reached through a link; nothing below it.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return os_error("cannot open " + folder.string());
  std::filesystem::path relative;
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    const char* piece = pieces[i].c_str();
    ::mkdirat(dir.get(), piece, 0755); // an existing folder is fine; a failure shows in the open
    Fd sub(::openat(dir.get(), piece, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!sub) return os_error("cannot open the sub-folder " + pieces[i]);
    dir = std::move(sub);
    relative /= pieces[i];
  }

  const std::string& name = pieces.back();
  std::string candidate = name;
  Fd file;
  for (unsigned n = 2;; ++n) {
    // O_EXCL also refuses an existing link, dangling or not.
    file.reset(::openat(dir.get(), candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (file || errno != EEXIST) break;
    if (n > max_numbered_names) return fw::make_error("every numbered name is taken: " + name);
    candidate = numbered_name(name, n);
  }
  if (!file) return os_error("cannot create " + candidate);

  const bool written = write_all(file.get(), bytes);
  const bool closed = ::close(file.release()) == 0;
  if (!written || !closed) {
    const int error = errno;
    ::unlinkat(dir.get(), candidate.c_str(), 0);
    errno = error;
    return os_error("cannot write " + candidate);
  }
  return folder / relative / candidate;
}

} // namespace quill
