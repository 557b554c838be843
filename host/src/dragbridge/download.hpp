#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace quill {

struct DownloadOptions {
  std::chrono::seconds connect_timeout{30};
  /// A transfer slower than `low_speed_bytes` per second for `low_speed_time`
  /// is given up, so a stalled server cannot hold a pool thread forever.
  long low_speed_bytes = 1024;
  std::chrono::seconds low_speed_time{30};
};

/// Downloads files one after the other over one libcurl handle, so that stems
/// on one server share its connection. One thread at a time.
class Downloader {
public:
  explicit Downloader(const DownloadOptions& options = {});

  /// Downloads `url` (http or https only, also on redirects) to `path`,
  /// streaming it through a temporary file that takes the path's place only
  /// when the body arrived whole and is not empty. True when `path` is then a
  /// ready cache file. A failure leaves the handle fit for the next file.
  bool download(const std::string& url, const std::filesystem::path& path);

private:
  struct Cleanup {
    void operator()(void* handle) const;
  };
  std::unique_ptr<void, Cleanup> m_curl; // null when libcurl could not be set up: every download fails
};

} // namespace quill
