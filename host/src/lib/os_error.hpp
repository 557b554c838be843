#pragma once

#include <cstring>
#include <string>

namespace quill {

/// The system's message for `error`, then " (os error N)": the form every
/// file-system failure takes on its way to the page or standard error.
inline std::string os_error_text(int error) {
  return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

} // namespace quill
