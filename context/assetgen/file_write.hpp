#pragma once

#include <filesystem>
#include <string_view>

namespace quill::assetgen {

/// Writes `bytes` beside `path` and renames it into place, so that an interrupted run
/// never leaves half a file. False when it could not.
bool write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

} // namespace quill::assetgen
