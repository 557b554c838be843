/*
 * Writes major.minor.patch, adding "-pre_release" and "+build" only when non-empty: 1.2.3 with
 * build 7 gives "1.2.3+7".
 */
#include "quill/framework/semver.hpp"

namespace quill::fw {

std::string SemVer::to_string() const {
  std::string text = std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
  if (!pre_release.empty()) text += "-" + std::string(pre_release);
  if (!build.empty()) text += "+" + std::string(build);
  return text;
}

} // namespace quill::fw
