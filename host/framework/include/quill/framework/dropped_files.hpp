#pragma once

#include "quill/framework/unique_fd.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace quill::fw {

/// Local files dropped on a window, as the platform reports them.
struct FileDrop {
  std::vector<std::filesystem::path> paths;
  /// The drag began in this program (a page's own drag, whose file list the page wrote).
  bool from_this_program = false;
};

/// Files that other programs dropped on windows, handed to pages as a file chooser's answer: the
/// files of a drop once, to the next file chooser that the window's page opens after taking them.
/// Only regular files are kept, checked at the drop and again at the answer. Main thread only.
class DroppedFiles {
public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::seconds grant_life{10};  // from the drop to the page's take
  static constexpr std::chrono::seconds chooser_life{5}; // from the take to the file chooser it opens

  explicit DroppedFiles(Clock clock = &std::chrono::steady_clock::now);

  /// A drop on window `label`; it replaces whatever that window was granted before.
  void grant(const std::string& label, const FileDrop& drop);
  /// Arms the next file chooser of `label` with the files of its last drop, which is then gone;
  /// false when it holds none.
  bool take(const std::string& label);
  /// The answer to a file chooser that `label` opens: the armed files that still are the files
  /// dropped (the first only unless `multiple`), once; nothing when unarmed (the user chooses).
  std::optional<std::vector<std::filesystem::path>> answer_chooser(const std::string& label, bool multiple);
  /// Whether window `label` holds a drop that its page has not taken.
  bool has_grant(const std::string& label) const;

private:
  struct Kept {
    std::filesystem::path path;
    UniqueFd fd; // held so that the device and inode checked at the answer name this file
    dev_t device = 0;
    ino_t inode = 0;
  };
  struct Grant {
    std::vector<Kept> files;
    std::chrono::steady_clock::time_point at;
  };
  void forget_expired();

  Clock m_clock;
  std::map<std::string, Grant, std::less<>> m_grants; // by window label, dropped and not taken
  std::map<std::string, Grant, std::less<>> m_armed;  // by window label, taken and not answered
};

} // namespace quill::fw
