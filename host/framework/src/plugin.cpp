/*
 * Plugin defaults: initialization succeeds, no page scripts are added and no command is taken.
 */
#include "quill/framework/plugin.hpp"

namespace quill::fw {

Result<void> Plugin::initialize(App&) { return {}; }
std::vector<std::string> Plugin::page_scripts() const { return {}; }
bool Plugin::handle(std::string_view, Invoke&) { return false; }

} // namespace quill::fw
