#include "lib/gpu_probe.hpp"

#include <string_view>
#include <system_error>

namespace quill {

bool gpu_render_node_present(const std::filesystem::path& dri) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(dri, error), end; !error && it != end; it.increment(error)) {
    if (std::string_view(it->path().filename().native()).starts_with("renderD")) return true;
  }
  return false; // no such folder, unreadable, or no render node in it
}

} // namespace quill
