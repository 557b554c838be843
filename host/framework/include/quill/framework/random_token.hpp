#pragma once

#include <cstddef>
#include <string>

namespace quill::fw {

/// `bytes` bytes from the system's random source, as lower-case hex.
std::string random_token(std::size_t bytes);

} // namespace quill::fw
