#pragma once

#include "quill/framework/app.hpp"

#include <memory>

namespace quill {

/// The handler of the program's own commands (the command table). True when it
/// knows the command (the call is then settled, or will be by its task); false otherwise.
bool dispatch_command(fw::Invoke& call);

/// The window labelled "main" while it is open; null before setup built it
/// or after it closed. Main thread only.
std::shared_ptr<fw::Window> get_main_window(const fw::App& app);

} // namespace quill
