#include "dragbridge/drag_commands.hpp"

#include "lib/not_implemented.hpp"

namespace quill {

// Placeholders: the drag-out cache and the file drag are not written yet.

fw::Result<void> drag_prefetch(const std::shared_ptr<fw::Window>&, DragState&, std::vector<Stem>, std::string) {
  return not_implemented("drag_prefetch");
}

fw::Result<void> drag_cache_wav(const std::shared_ptr<fw::Window>&, DragState&, std::string, std::string, std::string) {
  return not_implemented("drag_cache_wav");
}

fw::Result<void> drag_arm(fw::App&, const std::shared_ptr<fw::Window>&, DragState&, std::vector<Stem>) {
  return not_implemented("drag_arm");
}

} // namespace quill
