#pragma once

#include "quill/framework/result.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quill {

/// djb2 over the bytes (h = h * 33 + byte from 5381, wrapping in 64 bits).
std::uint64_t djb2(std::string_view bytes);

/// The cache folder of one key: its djb2 hash in lower-case hex ("" -> 1505).
std::string key_folder_name(std::string_view key);

/// Replaces each of / \ : * ? " < > | by "_"; changes nothing else.
std::string sanitize_cache_name(std::string_view name);

/// The file name a stem is cached under: the cleaned name, or "stem.wav" when
/// that is empty, "." or "..". An error for a name with a NUL byte.
fw::Result<std::string> cache_file_name(std::string_view name);

/// The drag-out cache: $XDG_CACHE_HOME (else ~/.cache) / QuillorbitDragOut.
fw::Result<std::filesystem::path> drag_cache_root();

/// root / hash of key / cleaned name. Nothing is created.
fw::Result<std::filesystem::path> drag_cache_path(std::string_view name, std::string_view key);

} // namespace quill
