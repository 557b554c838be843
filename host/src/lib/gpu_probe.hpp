#pragma once

#include <filesystem>

namespace quill {

/// True when `dri` holds a GPU render node (renderD*), through which WebKit draws with a GPU.
/// Without one (a virtual machine, a remote desktop, Xvfb), OpenGL runs on the CPU (Mesa's
/// llvmpipe) and the window is better painted without accelerated compositing.
bool gpu_render_node_present(const std::filesystem::path& dri = "/dev/dri");

} // namespace quill
