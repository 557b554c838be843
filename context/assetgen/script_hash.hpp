#pragma once

#include <string>
#include <string_view>

namespace quill::assetgen {

/// Every CR LF pair and every lone CR turned into LF.
std::string normalize_line_endings(std::string_view text);

/// "'sha256-" + standard Base64 (padded) of the SHA-256 digest of `script`
/// after its line endings are normalised + "'": 53 characters.
std::string script_hash(std::string_view script);

} // namespace quill::assetgen
