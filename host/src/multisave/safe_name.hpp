#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quill {

/// '-' for each of " * : < > ? | (characters a file name cannot hold on
/// Windows); every other character as it is.
char replace_reserved_char(char c);

/// '-' for each control character of a UTF-8 piece: C0 (NUL included), DEL
/// and C1 (U+0080 to U+009F).
std::string replace_control_chars(std::string_view piece);

/// The page's relative file name as path pieces below the chosen folder: split
/// at "/" and "\", reserved characters replaced, each piece trimmed of white
/// space, then control characters replaced; empty and ".." pieces dropped.
/// Every piece but the last is a folder.
std::vector<std::string> safe_name_components(std::string_view filename);

/// The n-th name for a taken `name`: "vocals 2.wav", "README 2", ".hidden 2";
/// "file n" for an empty name.
std::string numbered_name(std::string_view name, unsigned n);

} // namespace quill
