#include "quill/framework/dropped_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>

namespace quill::fw {
namespace {

/// The file at `path` opened if it is a regular file, with its device and inode. Non-blocking
/// while it opens, so a named pipe cannot hold the main thread.
std::optional<UniqueFd> open_regular(const std::filesystem::path& path, struct stat& info) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return fd;
}

} // namespace

DroppedFiles::DroppedFiles(Clock clock) : m_clock(std::move(clock)) {}

void DroppedFiles::grant(const std::string& label, const FileDrop& drop) {
  forget_expired();
  // A later drag replaces the grant, whatever it carries.
  m_grants.erase(label);
  if (drop.from_this_program) return; // the page may have written the file list itself
  Grant grant{.files = {}, .at = m_clock()};
  for (const auto& path : drop.paths) {
    struct stat info {};
    auto fd = open_regular(path, info);
    if (fd) grant.files.push_back({path, std::move(*fd), info.st_dev, info.st_ino});
  }
  if (!grant.files.empty()) m_grants.emplace(label, std::move(grant));
}

bool DroppedFiles::take(const std::string& label) {
  forget_expired();
  const auto found = m_grants.find(label);
  if (found == m_grants.end()) return false;
  Grant armed{.files = std::move(found->second.files), .at = m_clock()};
  m_grants.erase(found);
  m_armed.insert_or_assign(label, std::move(armed));
  return true;
}

std::optional<std::vector<std::filesystem::path>> DroppedFiles::answer_chooser(const std::string& label,
                                                                               bool multiple) {
  forget_expired();
  const auto found = m_armed.find(label);
  if (found == m_armed.end()) return std::nullopt;
  Grant armed = std::move(found->second);
  m_armed.erase(found);
  // The chooser hands the page a path: it must still name the file that was checked at the drop.
  std::vector<std::filesystem::path> paths;
  for (const Kept& file : armed.files) {
    struct stat info {};
    if (::stat(file.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_dev != file.device ||
        info.st_ino != file.inode)
      continue;
    paths.push_back(file.path);
    if (!multiple) break;
  }
  return paths;
}

bool DroppedFiles::has_grant(const std::string& label) const {
  const auto found = m_grants.find(label);
  return found != m_grants.end() && m_clock() - found->second.at <= grant_life;
}

void DroppedFiles::forget_expired() {
  const auto now = m_clock();
  std::erase_if(m_grants, [&](const auto& entry) { return now - entry.second.at > grant_life; });
  std::erase_if(m_armed, [&](const auto& entry) { return now - entry.second.at > chooser_life; });
}

} // namespace quill::fw
