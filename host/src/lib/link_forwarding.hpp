#pragma once

#include "quill/framework/app.hpp"

#include <string>
#include <vector>

namespace quill {

/// The single-instance callback: a second start's arguments and folder.
void on_second_instance(fw::App& app, std::vector<std::string> args, std::string cwd);

/// The listener of the deep-link event.
void on_deep_link(fw::App& app, const fw::Event& event);

} // namespace quill
