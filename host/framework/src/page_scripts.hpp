#pragma once

#include <string>

namespace quill::fw {

std::string opener_page_script();
std::string shell_page_script();
std::string dialog_page_script();

} // namespace quill::fw
