#include "quill/context/context.hpp"

namespace quill::context {

std::string_view product_name() { return "Quillorbit"; }

} // namespace quill::context
