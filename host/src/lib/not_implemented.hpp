#pragma once

#include "quill/framework/result.hpp"

#include <string>
#include <string_view>

namespace quill {

/// The rejection of a command whose handler is not written yet.
inline fw::Error not_implemented(std::string_view command) {
  return fw::make_error(std::string(command) + " is not implemented yet");
}

} // namespace quill
