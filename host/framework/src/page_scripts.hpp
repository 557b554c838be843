#pragma once

#include <string>
#include <string_view>

namespace quill::fw {

std::string opener_page_script();
std::string shell_page_script();
std::string dialog_page_script();
/// Clicks the element of the main frame's document whose id is `id`, if there is one.
std::string click_element_script(std::string_view id);

} // namespace quill::fw
