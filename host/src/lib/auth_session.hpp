#pragma once

#include "quill/framework/app.hpp"

#include <optional>
#include <string>

namespace quill {

fw::Result<void> auth_session_save(fw::App& app, std::string data);
fw::Result<std::optional<std::string>> auth_session_load(fw::App& app);
fw::Result<void> auth_session_clear(fw::App& app);

} // namespace quill
