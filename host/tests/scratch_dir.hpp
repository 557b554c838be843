/*
 * Helpers for tests that touch the file system. ScratchDir makes a unique folder under the system
 * temp directory and deletes it recursively when it is destroyed. ScratchCache points
 * XDG_CACHE_HOME into such a folder for its lifetime and puts the previous value back afterwards.
 * read_file and write_file move whole files as raw bytes.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace quill::testing {

/// A fresh folder under /tmp, removed with everything in it at the end.
class ScratchDir {
public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quill-test-XXXXXX").string();
    // mkdtemp rewrites the X characters inside the string's own buffer, so pattern holds the real
    // name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    // The error_code overload reports failure instead of throwing, so a destructor never throws
    // during stack unwinding.
    std::filesystem::remove_all(m_path, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  std::filesystem::path operator/(const std::filesystem::path& relative) const { return m_path / relative; }

private:
  std::filesystem::path m_path;
};

/// Points the user's cache folder (and so the drag-out cache) at a scratch folder.
class ScratchCache {
public:
  ScratchCache() : m_previous(std::getenv("XDG_CACHE_HOME") ? std::getenv("XDG_CACHE_HOME") : "") {
    setenv("XDG_CACHE_HOME", (m_dir / "cache").c_str(), 1);
  }
  ~ScratchCache() {
    // An empty earlier value and a missing variable are treated alike: both end up unset.
    if (m_previous.empty())
      unsetenv("XDG_CACHE_HOME");
    else
      setenv("XDG_CACHE_HOME", m_previous.c_str(), 1);
  }
  std::filesystem::path root() const { return m_dir / "cache" / "QuillorbitDragOut"; }
  const ScratchDir& dir() const { return m_dir; }

private:
  // Declared before m_previous, so the folder exists before the constructor body points
  // XDG_CACHE_HOME at it. The destructor body restores the variable before the folder is removed.
  ScratchDir m_dir;
  std::string m_previous;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  // Missing parent folders are created first. An existing file is truncated.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace quill::testing
