#pragma once

#include "quill/framework/result.hpp"

#include <filesystem>
#include <string_view>

namespace quill::fw {

// Linux places of the per-user folders the program uses. Nothing is created
// but the private runtime folder.

/// The application's data folder: $XDG_CONFIG_HOME/<identifier>, or
/// ~/.config/<identifier>; "unknown path" when neither can be determined.
Result<std::filesystem::path> app_data_dir(std::string_view identifier);

/// The user's cache folder: $XDG_CACHE_HOME, or ~/.cache.
Result<std::filesystem::path> user_cache_dir();

/// The folder for per-user sockets and locks: $XDG_RUNTIME_DIR, or else the
/// private folder "<identifier>-<uid>" in the system's temporary folder, created
/// 0700 if missing and refused unless it is a real folder of this user that no
/// one else may enter (the temporary folder is shared by every user).
Result<std::filesystem::path> user_runtime_dir(std::string_view identifier);

} // namespace quill::fw
