#pragma once

#include <string_view>

namespace quill::context {

/// Product name compiled into the program.
std::string_view product_name();

} // namespace quill::context
