#pragma once

#include <array>
#include <string>
#include <string_view>

namespace quill::assetgen {

/// The SHA-256 digest of `bytes`.
std::array<unsigned char, 32> sha256_digest(std::string_view bytes);

/// Every CR LF pair and every lone CR turned into LF.
std::string normalize_line_endings(std::string_view text);

/// "'sha256-" + standard Base64 (padded) of the SHA-256 digest of `script`
/// after its line endings are normalised + "'": 53 characters.
std::string script_hash(std::string_view script);

} // namespace quill::assetgen
