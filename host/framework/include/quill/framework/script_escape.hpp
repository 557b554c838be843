#pragma once

#include <string>
#include <string_view>

namespace quill::fw {

// Every text that the host puts into an evaluated script goes through one of
// these, chosen by the quotes around it. Both return the literal with its
// quotes: backslash, the quote, control characters, U+2028 and U+2029 escaped.

/// 'text' as a single-quoted script string literal.
std::string js_single_quoted(std::string_view text);

/// "text" as a double-quoted script string literal (a JSON string literal).
std::string js_double_quoted(std::string_view text);

} // namespace quill::fw
