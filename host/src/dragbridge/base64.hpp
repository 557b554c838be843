#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quill {

/// Decodes standard Base64 from the page: white space is removed from both
/// ends only; inside, only the standard alphabet with canonical "=" padding is
/// accepted (no line breaks, no data-URL prefix, no URL-safe alphabet).
/// Nothing when the text does not decode; "" decodes to no bytes.
std::optional<std::vector<std::uint8_t>> decode_base64_strict(std::string_view text);

} // namespace quill
