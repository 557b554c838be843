#pragma once

#include "quill/framework/result.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace quill {

/// Writes `bytes` as a new file below `folder` at `pieces` (sub-folders, then
/// the file name). It never leaves the folder and never replaces anything:
/// each sub-folder is opened without following links, the file is created
/// exclusively, a taken name gets the next number ("vocals 2.wav"), and a
/// failed write removes its own partial file. A piece that is empty, "..", or
/// holds "/" or NUL is refused. The path written, or an error whose names are
/// quoted and escaped.
fw::Result<std::filesystem::path> write_new_file(const std::filesystem::path& folder,
                                                 const std::vector<std::string>& pieces,
                                                 std::span<const std::uint8_t> bytes);

} // namespace quill
