#pragma once

#include "quill/framework/plugin.hpp"

#include <memory>
#include <vector>

namespace quill::fw {

/// The framework's own command groups ("plugin:app|...", "plugin:event|...", "plugin:drop|...").
std::vector<std::unique_ptr<Plugin>> make_core_plugins();

} // namespace quill::fw
