/*
 * Writes to a temporary file beside the target, then renames it over the target.
 */
#include "file_write.hpp"

#include <fstream>

namespace quill::assetgen {

bool write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  const auto temporary = std::filesystem::path(path).concat(".tmp");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // On a failed write the temporary may stay behind while the target is untouched.
    if (!out.flush()) return false;
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  return !error;
}

} // namespace quill::assetgen
