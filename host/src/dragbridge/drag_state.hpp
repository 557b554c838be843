#pragma once

#include "quill/framework/guarded.hpp"

#include <filesystem>
#include <map>
#include <string>

namespace quill {

/// The drag-out cache index: stem key -> cached file. Created empty at
/// start-up, shared by the drag commands on the main thread and in tasks.
struct DragState {
  fw::Guarded<std::map<std::string, std::filesystem::path>> cache;
};

} // namespace quill
