/*
 * Fills the requested number of bytes from getrandom, resuming after short reads and retrying
 * interrupted calls; any other failure throws. The bytes come back as lowercase hex, two
 * characters each, so 16 bytes give 32 characters and 0 bytes an empty string.
 */
#include "quill/framework/random_token.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace quill::fw {

std::string random_token(std::size_t bytes) {
  std::vector<unsigned char> drawn(bytes);
  std::size_t filled = 0;
  while (filled < drawn.size()) {
    const ssize_t got = getrandom(drawn.data() + filled, drawn.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("the system's random source failed");
    }
    filled += static_cast<std::size_t>(got);
  }
  std::string token;
  for (unsigned char byte : drawn) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", byte);
    token += hex;
  }
  return token;
}

} // namespace quill::fw
