#include "quill/framework/paths.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace quill::fw {
namespace {

// An XDG variable counts only when it holds an absolute path.
std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> home_dir() {
  if (auto home = absolute_env("HOME")) return home;
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/')
    return std::filesystem::path(entry->pw_dir);
  return std::nullopt;
}

Result<std::filesystem::path> xdg_dir(const char* variable, const char* fallback_below_home) {
  if (auto dir = absolute_env(variable)) return *dir;
  if (auto home = home_dir()) return *home / fallback_below_home;
  return make_error("unknown path");
}

} // namespace

Result<std::filesystem::path> app_data_dir(std::string_view identifier) {
  auto base = xdg_dir("XDG_CONFIG_HOME", ".config");
  if (!base) return base;
  return base.value() / std::string(identifier);
}

Result<std::filesystem::path> user_cache_dir() { return xdg_dir("XDG_CACHE_HOME", ".cache"); }

Result<std::filesystem::path> user_runtime_dir(std::string_view identifier) {
  if (auto dir = absolute_env("XDG_RUNTIME_DIR")) return *dir;
  // Not the shared temporary folder: another user can always take a name there first.
  auto cache = user_cache_dir();
  if (!cache) return cache;
  const auto dir = cache.value() / (std::string(identifier) + "-" + std::to_string(getuid()));
  create_private_folders(dir);
  // It may have been there before: only a folder of our own, closed to others, will do.
  struct stat info {};
  if (lstat(dir.c_str(), &info) != 0) return make_error(dir.string() + ": " + std::strerror(errno));
  if (!S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & 077) != 0)
    return make_error(dir.string() + " is not a private folder of this user");
  return dir;
}

void create_private_folders(const std::filesystem::path& folder) {
  std::filesystem::path partial;
  for (const auto& piece : folder) {
    partial /= piece;
    if (partial == partial.root_path()) continue;
    ::mkdir(partial.c_str(), 0700); // an existing folder answers EEXIST, which is fine
  }
}

} // namespace quill::fw
