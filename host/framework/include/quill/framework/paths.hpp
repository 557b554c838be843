#pragma once

#include "quill/framework/result.hpp"

#include <filesystem>
#include <string_view>

namespace quill::fw {

// Linux places of the per-user folders the program uses. Nothing is created
// but the private runtime folder (and the cache folder it sits in).

/// The application's data folder: $XDG_CONFIG_HOME/<identifier>, or
/// ~/.config/<identifier>; "unknown path" when neither can be determined.
Result<std::filesystem::path> app_data_dir(std::string_view identifier);

/// The user's cache folder: $XDG_CACHE_HOME, or ~/.cache.
Result<std::filesystem::path> user_cache_dir();

/// The folder for per-user sockets and locks: $XDG_RUNTIME_DIR, or else the
/// private folder "<identifier>-<uid>" in the user's cache folder, created 0700
/// (with a missing cache folder) and refused unless it is a real folder of this
/// user that no one else may enter.
Result<std::filesystem::path> user_runtime_dir(std::string_view identifier);

/// Creates `folder` with its missing ancestors, each new one private (mode 0700).
/// Failures are left to what uses the folder next.
void create_private_folders(const std::filesystem::path& folder);

} // namespace quill::fw
