#pragma once

#include "quill/framework/guarded.hpp"

#include <filesystem>
#include <optional>

namespace quill {

/// The folder of the multi-save in progress, if any.
struct MultiSaveState {
  fw::Guarded<std::optional<std::filesystem::path>> folder;
};

} // namespace quill
