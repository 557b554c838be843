#include "dragbridge/base64.hpp"

#include "lib/utf8.hpp"

#include <openssl/evp.h>

#include <climits>

namespace quill {
namespace {

/// The value of a Base64 digit, or -1.
int digit_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

} // namespace

std::optional<std::vector<std::uint8_t>> decode_base64_strict(std::string_view text) {
  text = trim_unicode_space(text);
  if (text.size() % 4 != 0 || text.size() > INT_MAX) return std::nullopt;
  if (text.empty()) return std::vector<std::uint8_t>();

  std::size_t padding = 0;
  while (padding < 2 && text[text.size() - 1 - padding] == '=') ++padding;
  const std::string_view digits = text.substr(0, text.size() - padding);
  for (const char c : digits)
    if (digit_value(c) < 0) return std::nullopt; // also a third "=" or one in the middle
  // Canonical form: the bits that the padding drops must be zero.
  const int last = digit_value(digits.back());
  if ((padding == 1 && (last & 0x3) != 0) || (padding == 2 && (last & 0xF) != 0)) return std::nullopt;

  // The text is checked; OpenSSL only turns digits into bytes. It counts the
  // padding as zero bytes, which are cut off again.
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3);
  const int written = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                      static_cast<int>(text.size()));
  if (written < 0 || static_cast<std::size_t>(written) != bytes.size()) return std::nullopt;
  bytes.resize(bytes.size() - padding);
  return bytes;
}

} // namespace quill
