/*
 * Computes the Content Security Policy hash source of a script: SHA-256 over the text with its
 * line endings normalised, then Base64-encoded and quoted.
 */
#include "script_hash.hpp"

#include <openssl/evp.h>

#include <array>
#include <stdexcept>

namespace quill::assetgen {

std::array<unsigned char, 32> sha256_digest(std::string_view bytes) {
  std::array<unsigned char, 32> digest{};
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 || size != digest.size())
    throw std::runtime_error("SHA-256 failed");
  return digest;
}

std::string normalize_line_endings(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
      continue;
    }
    out += '\n';
    // "a\r\nb\rc" becomes "a\nb\nc": a CR LF pair gives a single LF.
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

std::string script_hash(std::string_view script) {
  const auto digest = sha256_digest(normalize_line_endings(script));
  // This holds 44 Base64 characters for 32 bytes plus the NUL that EVP_EncodeBlock writes; the
  // returned length excludes the NUL.
  std::array<unsigned char, 4 * ((digest.size() + 2) / 3) + 1> base64{};
  const int length = EVP_EncodeBlock(base64.data(), digest.data(), static_cast<int>(digest.size()));
  return "'sha256-" + std::string(reinterpret_cast<const char*>(base64.data()), static_cast<std::size_t>(length)) + "'";
}

} // namespace quill::assetgen
