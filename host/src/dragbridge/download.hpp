#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace quill {

struct DownloadOptions {
  std::chrono::seconds connect_timeout{30};
  /// A transfer slower than `low_speed_bytes` per second for `low_speed_time`
  /// is given up, so a stalled server cannot hold a pool thread forever.
  long low_speed_bytes = 1024;
  std::chrono::seconds low_speed_time{30};
};

/// Downloads `url` (http or https only, also on redirects) to `path`, streaming
/// it through a temporary file that takes the path's place only when the body
/// arrived whole and is not empty. True when `path` is then a ready cache file.
bool download_to_file(const std::string& url, const std::filesystem::path& path, const DownloadOptions& options = {});

} // namespace quill
