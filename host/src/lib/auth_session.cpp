/*
 * Keeps the sign-in session as one file in the application's data folder, which is created private
 * before every load, save or delete. A save writes the text to a 0600 temporary file beside the
 * target, syncs it and renames it over the target, then syncs the folder. Readers therefore see
 * either the old content or the new. A load reads the whole file and answers nothing unless it is
 * UTF-8. The page commands only find the data folder from the app's identifier and hand off to
 * these functions.
 */
#include "lib/auth_session.hpp"

#include "lib/os_error.hpp"
#include "lib/utf8.hpp"
#include "quill/framework/paths.hpp"
#include "quill/framework/unique_fd.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quill {
namespace {

constexpr const char* session_file_name = "auth-session.json";

fw::Error os_error(int error) { return fw::make_error(os_error_text(error)); }

/// Creates `dir` and its missing ancestors, each 0700: the session is the user's alone.
fw::Result<void> create_private_dirs(const std::filesystem::path& dir) {
  if (mkdir(dir.c_str(), 0700) == 0) return {};
  int error = errno;
  // ENOENT means a parent is missing: the parents are created first, then mkdir is retried.
  // has_relative_path ends the recursion at the root.
  if (error == ENOENT && dir.has_relative_path()) {
    if (auto parent = create_private_dirs(dir.parent_path()); !parent) return parent;
    if (mkdir(dir.c_str(), 0700) == 0) return {};
    error = errno;
  }
  struct stat info {};
  // An existing entry counts only if it is a folder; its mode is left as it is.
  if (error == EEXIST && stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
  return os_error(error);
}

fw::Result<void> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    // write may take fewer bytes than asked, so the loop goes on with the rest.
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

/// Writes `data` beside `target` and renames it over: a reader never sees half a session.
fw::Result<void> replace_atomically(const std::filesystem::path& target, std::string_view data) {
  std::string temporary = (target.parent_path() / ".auth-session.json.XXXXXX").string();
  fw::UniqueFd file(mkostemp(temporary.data(), O_CLOEXEC)); // 0600
  if (!file) return os_error(errno);
  auto written = write_all(file.get(), data);
  // The content is synced before the rename, so the new name never points at unwritten data.
  if (written && fsync(file.get()) != 0) written = os_error(errno);
  // A read-only session file is refused, as replacing it in place would be.
  if (written && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT)
    written = os_error(errno);
  if (written && rename(temporary.c_str(), target.c_str()) != 0) written = os_error(errno);
  if (!written) {
    // On any failure the temporary file is removed and the old session stays in place.
    unlink(temporary.c_str());
    return written;
  }
  // Syncing the folder makes the rename itself durable. A failure here is ignored because the new
  // content is already in place.
  if (fw::UniqueFd dir(open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir) fsync(dir.get());
  return {};
}

DataDir app_dir(const fw::App& app) { return fw::app_data_dir(app.config().identifier); }

} // namespace

fw::Result<std::filesystem::path> auth_session_path(const DataDir& data_dir) {
  if (!data_dir) return fw::make_error(data_dir.error());
  if (auto created = create_private_dirs(data_dir.value()); !created) return fw::make_error(created.error());
  return data_dir.value() / session_file_name;
}

std::optional<std::string> load_session_file(const DataDir& data_dir) {
  const auto path = auth_session_path(data_dir);
  if (!path) return std::nullopt;
  fw::UniqueFd file(open(path.value().c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return std::nullopt;
  std::string text;
  char buffer[16384];
  while (true) {
    const ssize_t got = read(file.get(), buffer, sizeof buffer);
    // An interrupted read is retried; any other error drops the whole text rather than answering
    // part of it.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

fw::Result<void> save_session_file(const DataDir& data_dir, std::string_view data) {
  // Returns success without creating the folder or touching an existing file.
  if (data.empty()) return {};
  const auto path = auth_session_path(data_dir);
  if (!path) return fw::make_error(path.error());
  return replace_atomically(path.value(), data);
}

fw::Result<void> clear_session_file(const DataDir& data_dir) {
  const auto path = auth_session_path(data_dir);
  if (!path) return fw::make_error(path.error());
  // ENOENT means there was nothing to delete, so it counts as success.
  if (unlink(path.value().c_str()) != 0 && errno != ENOENT) return os_error(errno);
  return {};
}

fw::Result<void> auth_session_save(fw::App& app, std::string data) { return save_session_file(app_dir(app), data); }

fw::Result<std::optional<std::string>> auth_session_load(fw::App& app) { return load_session_file(app_dir(app)); }

fw::Result<void> auth_session_clear(fw::App& app) { return clear_session_file(app_dir(app)); }

} // namespace quill
