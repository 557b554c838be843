/*
 * Makes a page's stems ready to drag out. drag_prefetch maps each stem to its cache path and runs
 * prefetch_blocking on the blocking pool. It then records the ready files in the shared index
 * under their URL and reports ready and total counts with the caller's token.
 */
#include "dragbridge/cache_file.hpp"
#include "dragbridge/cache_paths.hpp"
#include "dragbridge/callback_scripts.hpp"
#include "dragbridge/drag_commands.hpp"

namespace quill {

std::vector<PrefetchItem> prefetch_blocking(const std::vector<PrefetchItem>& items, const DownloadOptions& options) {
  std::vector<PrefetchItem> ready;
  Downloader downloader(options); // one connection for the stems of one server
  for (const auto& item : items) {
    // An empty path marks a stem whose name cannot be cached. It is skipped and counts as not
    // ready.
    if (item.path.empty()) continue;
    // No content or age check: a ready file is kept as it is.
    if (is_ready_cache_file(item.path) || downloader.download(item.url, item.path)) ready.push_back(item);
  }
  return ready;
}

fw::Result<void> drag_prefetch(fw::TaskRuntime& tasks, const std::shared_ptr<fw::Window>& window,
                               const std::string& page_url, DragState& state, std::vector<Stem> stems,
                               std::string token) {
  // An empty list is answered at once with 0 of 0, without the pool or the index.
  if (stems.empty()) {
    if (window) window->eval_at(page_url, prepared_script(token, 0, 0));
    return {};
  }
  std::vector<PrefetchItem> items;
  items.reserve(stems.size());
  for (const auto& stem : stems) {
    auto path = drag_cache_path(stem.name, stem.url);
    // A failed path is kept as an empty path, so stems.size() stays the total that is reported.
    items.push_back({stem.url, path ? std::move(path).value() : std::filesystem::path()});
  }

  auto ready = tasks.blocking([&items] { return prefetch_blocking(items); });
  if (!ready) return fw::make_error(ready.error());
  {
    auto cache = state.cache.lock();
    if (!cache) return fw::make_error(cache.error());
    for (const auto& item : ready.value()) (*cache.value())[item.url] = item.path;
  }
  // Example: three stems, one of which fails to download, report ready 2 and total 3.
  if (window) window->eval_at(page_url, prepared_script(token, ready.value().size(), stems.size()));
  return {};
}

} // namespace quill
