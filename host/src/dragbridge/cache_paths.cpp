/*
 * Turns a stem's name and key into its place in the drag-out cache, computing paths only and
 * touching no file. The key is hashed with djb2 into a lower-case hex folder name. The name is
 * stripped of characters that file systems refuse, and both are joined under the user cache root.
 */
#include "dragbridge/cache_paths.hpp"

#include "quill/framework/paths.hpp"

#include <cstdio>

namespace quill {

std::uint64_t djb2(std::string_view bytes) {
  std::uint64_t hash = 5381;
  for (const char c : bytes) hash = hash * 33 + static_cast<unsigned char>(c);
  return hash;
}

std::string key_folder_name(std::string_view key) {
  char buffer[17];
  // Seventeen bytes hold the widest 64-bit value, 16 hex digits, plus the closing NUL, so snprintf
  // never truncates the name.
  std::snprintf(buffer, sizeof buffer, "%llx", static_cast<unsigned long long>(djb2(key)));
  return buffer;
}

std::string sanitize_cache_name(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    switch (c) {
    case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|': c = '_'; break;
    default: break;
    }
  }
  return out;
}

fw::Result<std::string> cache_file_name(std::string_view name) {
  // NUL is checked before cleaning because sanitize_cache_name leaves it in place, and a C path
  // string would end at it.
  if (name.find('\0') != std::string_view::npos) return fw::make_error("a file name cannot hold a NUL byte");
  std::string cleaned = sanitize_cache_name(name);
  // "." and ".." would name the hash folder or the cache itself, not a file.
  if (cleaned.empty() || cleaned == "." || cleaned == "..") return std::string("stem.wav");
  return cleaned;
}

fw::Result<std::filesystem::path> drag_cache_root() {
  auto base = fw::user_cache_dir();
  // Forwards the error of finding the user cache folder unchanged.
  if (!base) return base;
  return base.value() / "QuillorbitDragOut";
}

fw::Result<std::filesystem::path> drag_cache_path(std::string_view name, std::string_view key) {
  auto file = cache_file_name(name);
  // The error is rewrapped because this result carries a path, not a string.
  if (!file) return fw::make_error(file.error());
  auto root = drag_cache_root();
  if (!root) return root;
  return root.value() / key_folder_name(key) / file.value();
}

} // namespace quill
