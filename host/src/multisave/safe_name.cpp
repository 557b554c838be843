#include "multisave/safe_name.hpp"

#include "lib/utf8.hpp"

namespace quill {

char replace_reserved_char(char c) {
  switch (c) {
  case '"': case '*': case ':': case '<': case '>': case '?': case '|': return '-';
  default: return c;
  }
}

std::string replace_control_chars(std::string_view piece) {
  std::string out;
  out.reserve(piece.size());
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const auto c = static_cast<unsigned char>(piece[i]);
    const bool c1 = c == 0xC2 && i + 1 < piece.size() && static_cast<unsigned char>(piece[i + 1]) <= 0x9F &&
                    static_cast<unsigned char>(piece[i + 1]) >= 0x80;
    if (c < 0x20 || c == 0x7F || c1) {
      out += '-';
      if (c1) ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::vector<std::string> safe_name_components(std::string_view filename) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= filename.size()) {
    const std::size_t end = std::min(filename.find_first_of("/\\", start), filename.size());
    std::string piece(filename.substr(start, end - start));
    for (char& c : piece) c = replace_reserved_char(c);
    // Compared only once cleaned: a NUL would end the name the system call reads.
    piece = replace_control_chars(trim_unicode_space(piece));
    if (!piece.empty() && piece != "..") pieces.push_back(std::move(piece));
    start = end + 1;
  }
  return pieces;
}

std::string numbered_name(std::string_view name, unsigned n) {
  if (name.empty()) name = "file";
  // A dot at the very start marks a hidden name, not an extension.
  const std::size_t dot = name.rfind('.');
  const std::string number = " " + std::to_string(n);
  if (dot == std::string_view::npos || dot == 0) return std::string(name) + number;
  return std::string(name.substr(0, dot)) + number + std::string(name.substr(dot));
}

} // namespace quill
