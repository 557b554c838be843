#pragma once

#include "multisave/multi_save_state.hpp"
#include "quill/framework/app.hpp"

#include <string>

namespace quill {

fw::Result<bool> multi_save_begin(fw::App& app, MultiSaveState& state);
fw::Result<bool> multi_save_file(MultiSaveState& state, std::string filename, std::string data);
fw::Result<void> multi_save_end(fw::App& app, MultiSaveState& state);

} // namespace quill
