/*
 * Stores a base64 WAV sent by the page in the drag-out cache and records it under its key.
 * Decoding and writing run on the blocking pool. The index changes only after a successful commit,
 * and the page gets a true or false answer either way.
 */
#include "dragbridge/base64.hpp"
#include "dragbridge/cache_file.hpp"
#include "dragbridge/cache_paths.hpp"
#include "dragbridge/callback_scripts.hpp"
#include "dragbridge/drag_commands.hpp"

namespace quill {

bool cache_wav_blocking(std::string_view b64, const std::filesystem::path& path) {
  const auto bytes = decode_base64_strict(b64);
  // Undecodable or empty input fails before any folder or temporary file is created.
  if (!bytes || bytes->empty()) return false;
  auto file = CacheFileWriter::open(path);
  return file && file->write(bytes->data(), bytes->size()) && file->commit();
}

fw::Result<void> drag_cache_wav(fw::TaskRuntime& tasks, const std::shared_ptr<fw::Window>& window,
                                const std::string& page_url, DragState& state, std::string key, std::string name,
                                std::string b64) {
  auto path = drag_cache_path(name, key);
  bool ok = false;
  if (path) {
    auto written = tasks.blocking([&] { return cache_wav_blocking(b64, path.value()); });
    if (!written) return fw::make_error(written.error());
    ok = written.value();
  }
  // A name that cannot be cached leaves ok false, so the page still gets false rather than an
  // error. When ok is true, path holds a value.
  if (ok) {
    auto cache = state.cache.lock();
    if (!cache) return fw::make_error(cache.error());
    (*cache.value())[key] = path.value();
  }
  if (window) window->eval_at(page_url, cached_script(key, ok));
  return {};
}

} // namespace quill
