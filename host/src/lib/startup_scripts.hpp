#pragma once

#include <string>
#include <string_view>

namespace quill {

/// Script 1: marks the page as the Windows desktop application and gives it
/// the drag-out and multi-save bridge objects and the default sign-in callback.
std::string desktop_bridge_script();

/// Script 2: the host-information object `__quillNative` with `version`.
std::string host_info_script(std::string_view version);

/// Script 3, only where the window paints on the CPU: `__quillSoftwareDrawing`, by which the page
/// moves its slow ambient motion in a few steps a second instead of on every frame.
std::string software_drawing_script();

} // namespace quill
