#pragma once

#include <string_view>

namespace quill {

/// `text` (UTF-8) without the Unicode white-space characters at both ends.
/// Invalid UTF-8 at an end is kept as it is.
std::string_view trim_unicode_space(std::string_view text);

/// Whether `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

} // namespace quill
