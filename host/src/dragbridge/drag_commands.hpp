#pragma once

#include "dragbridge/download.hpp"
#include "dragbridge/drag_state.hpp"
#include "dragbridge/stem.hpp"
#include "quill/framework/app.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quill {

// The drag-out commands. The asynchronous two run inside a task and do their
// file and network work on the blocking pool; they answer the page through a
// callback script in the calling window.

/// One stem to make ready: its address and its cache file (empty when the
/// stem's name cannot be cached, e.g. it holds a NUL byte).
struct PrefetchItem {
  std::string url;
  std::filesystem::path path;
  friend bool operator==(const PrefetchItem&, const PrefetchItem&) = default;
};

/// One after the other: keeps a ready cache file, downloads a missing one.
/// The items that are ready afterwards, in order.
std::vector<PrefetchItem> prefetch_blocking(const std::vector<PrefetchItem>& items,
                                            const DownloadOptions& options = {});

/// Decodes `b64` and writes it to `path` (through a temporary file); true
/// when `path` is then a ready cache file.
bool cache_wav_blocking(std::string_view b64, const std::filesystem::path& path);

/// The cached files of `stems` that still exist and are not empty, in order.
std::vector<std::filesystem::path> armed_paths(const std::vector<Stem>& stems,
                                               const std::map<std::string, std::filesystem::path>& cache);

// Their callbacks run in `window` only while it still shows the origin of
// `page_url`, the calling document.
fw::Result<void> drag_prefetch(fw::TaskRuntime& tasks, const std::shared_ptr<fw::Window>& window,
                               const std::string& page_url, DragState& state, std::vector<Stem> stems,
                               std::string token);
fw::Result<void> drag_cache_wav(fw::TaskRuntime& tasks, const std::shared_ptr<fw::Window>& window,
                                const std::string& page_url, DragState& state, std::string key, std::string name,
                                std::string b64);
fw::Result<void> drag_arm(fw::App& app, const std::shared_ptr<fw::Window>& window, DragState& state,
                          std::vector<Stem> stems);

} // namespace quill
