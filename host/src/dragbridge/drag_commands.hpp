#pragma once

#include "dragbridge/drag_state.hpp"
#include "dragbridge/stem.hpp"
#include "quill/framework/app.hpp"

#include <memory>
#include <string>
#include <vector>

namespace quill {

// The drag-out commands. The asynchronous two run inside a task.

fw::Result<void> drag_prefetch(const std::shared_ptr<fw::Window>& window, DragState& state, std::vector<Stem> stems,
                               std::string token);
fw::Result<void> drag_cache_wav(const std::shared_ptr<fw::Window>& window, DragState& state, std::string key,
                                std::string name, std::string b64);
fw::Result<void> drag_arm(fw::App& app, const std::shared_ptr<fw::Window>& window, DragState& state,
                          std::vector<Stem> stems);

} // namespace quill
