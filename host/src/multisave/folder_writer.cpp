#include "multisave/folder_writer.hpp"

#include "quill/framework/unique_fd.hpp"
#include "multisave/safe_name.hpp"
#include "quill/framework/script_escape.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace quill {
namespace {

constexpr unsigned max_numbered_names = 10000;

/// A name as the errors show it: quoted and escaped, so that a page's name
/// stays on one line of a log.
std::string shown(std::string_view name) { return fw::js_double_quoted(name); }

/// "what name: the system's reason", from errno as the failed call left it.
fw::Error os_error(std::string_view what, std::string_view name) {
  const int error = errno;
  return fw::make_error(std::string(what) + " " + shown(name) + ": " + std::strerror(error));
}

/// The system calls read a piece up to its first NUL; a piece that they
/// would read as another name, or as more than one, is refused.
bool is_plain_piece(std::string_view piece) {
  return !piece.empty() && piece != ".." && piece.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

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
  for (const auto& piece : pieces)
    if (!is_plain_piece(piece)) return fw::make_error("not a plain name: " + shown(piece));
  // The chosen folder itself may be reached through a link; nothing below it.
  fw::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return os_error("cannot open", folder.string());
  std::filesystem::path relative;
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    const char* piece = pieces[i].c_str();
    ::mkdirat(dir.get(), piece, 0755); // an existing folder is fine; a failure shows in the open
    fw::UniqueFd sub(::openat(dir.get(), piece, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!sub) return os_error("cannot open the sub-folder", pieces[i]);
    dir = std::move(sub);
    relative /= pieces[i];
  }

  const std::string& name = pieces.back();
  std::string candidate = name;
  fw::UniqueFd file;
  for (unsigned n = 2;; ++n) {
    // O_EXCL also refuses an existing link, dangling or not.
    file.reset(::openat(dir.get(), candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (file || errno != EEXIST) break;
    if (n > max_numbered_names) return fw::make_error("every numbered name is taken: " + shown(name));
    candidate = numbered_name(name, n);
  }
  if (!file) return os_error("cannot create", candidate);

  const bool written = write_all(file.get(), bytes);
  const bool closed = ::close(file.release()) == 0;
  if (!written || !closed) {
    const int error = errno;
    ::unlinkat(dir.get(), candidate.c_str(), 0);
    errno = error;
    return os_error("cannot write", candidate);
  }
  return folder / relative / candidate;
}

} // namespace quill
