#pragma once

#include <string_view>

namespace quill::fw {

/// One line on standard error for a failure that must not cross a callback boundary.
void report_failure(std::string_view where, std::string_view what);

} // namespace quill::fw
