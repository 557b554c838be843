#pragma once

#include <string>
#include <string_view>

namespace quill {

/// Script 1: marks the page as the Windows desktop application and gives it
/// the drag-out and multi-save bridge objects and the default sign-in callback.
std::string desktop_bridge_script();

/// Script 2: the host-information object `__quillNative` with `version`.
std::string host_info_script(std::string_view version);

} // namespace quill
