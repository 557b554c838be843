#include "dragbridge/cache_file.hpp"
#include "dragbridge/drag_commands.hpp"

namespace quill {

std::vector<std::filesystem::path> armed_paths(const std::vector<Stem>& stems,
                                               const std::map<std::string, std::filesystem::path>& cache) {
  std::vector<std::filesystem::path> paths;
  for (const auto& stem : stems) {
    const auto entry = cache.find(stem.url);
    if (entry != cache.end() && is_ready_cache_file(entry->second)) paths.push_back(entry->second);
  }
  return paths;
}

fw::Result<void> drag_arm(fw::App& app, const std::shared_ptr<fw::Window>& window, DragState& state,
                          std::vector<Stem> stems) {
  std::vector<std::filesystem::path> paths;
  {
    auto cache = state.cache.lock();
    if (!cache) return fw::make_error(cache.error());
    paths = armed_paths(stems, *cache.value());
  } // the drag never runs under the lock: prefetches may insert meanwhile
  if (paths.empty() || !window) return {};

  // The drag runs its own loop on the main thread and returns when it ends.
  if (app.on_main_thread())
    window->start_file_drag(paths);
  else
    app.post([window, paths = std::move(paths)] { window->start_file_drag(paths); });
  return {};
}

} // namespace quill
