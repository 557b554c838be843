#pragma once

#include "quill/framework/app.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quill {

// The sign-in session file: "auth-session.json" in the application's data
// folder, holding exactly the text of the last non-empty save. Plain
// functions over files; `data_dir` is the folder, or the error of finding it.

using DataDir = fw::Result<std::filesystem::path>;

/// Creates the data folder (missing folders 0700) and answers the file's path.
fw::Result<std::filesystem::path> auth_session_path(const DataDir& data_dir);

/// The file's text; nothing when there is none, it cannot be read or it is not UTF-8.
std::optional<std::string> load_session_file(const DataDir& data_dir);

/// Replaces the file's content atomically (0600); the empty text changes nothing.
fw::Result<void> save_session_file(const DataDir& data_dir, std::string_view data);

/// Deletes the file; a missing file counts as deleted.
fw::Result<void> clear_session_file(const DataDir& data_dir);

// The page commands: the same over the data folder of `app`'s identifier.
fw::Result<void> auth_session_save(fw::App& app, std::string data);
fw::Result<std::optional<std::string>> auth_session_load(fw::App& app);
fw::Result<void> auth_session_clear(fw::App& app);

} // namespace quill
