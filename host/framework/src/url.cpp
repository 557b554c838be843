/*
 * Parses an absolute address into scheme, host, port, path, query and fragment, normalised as a
 * browser would. Scheme and domain are lowercased and default ports dropped. IPv4 and IPv6 hosts
 * are rewritten in canonical form, dot segments are resolved and disallowed bytes are
 * percent-encoded. parse_url picks a branch from the scheme and the slashes after it, namely file,
 * other special scheme, "//" authority, slash path or opaque path. It hands the pieces to
 * parse_authority, parse_host and parse_path, and any refusal along the way yields nullopt.
 * same_origin and without_query_and_fragment build on this, and no state is kept between calls.
 */
#include "quill/framework/url.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

// The parts of the WHATWG URL parser (without a base URL) that decide scheme,
// host, port and path, so that an address reads here as it does in a browser.

namespace quill::fw {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Valid only for characters already checked by is_digit or is_hex; OR-ing 0x20 lowercases 'A' to
// 'F'.
int hex_value(char c) { return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }

bool equals_lower(std::string_view text, std::string_view lowered) {
  return text.size() == lowered.size() &&
         std::equal(text.begin(), text.end(), lowered.begin(), [](char a, char b) { return lower(a) == b; });
}

/// The special schemes with their default ports ("file" has none).
std::optional<std::string_view> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  if (scheme == "ftp") return "21";
  // "file" has no port, but this empty string still makes has_value() true, so parse_url treats
  // file as special.
  if (scheme == "file") return "";
  return std::nullopt;
}

// Percent-encode sets, each the one before plus its own characters.
enum class EncodeSet { c0_control, fragment, query, special_query, path };

bool in_set(unsigned char c, EncodeSet set) {
  // Control bytes, DEL and every non-ASCII byte are encoded in each set, so UTF-8 text leaves as
  // one %XX per byte.
  if (c < 0x20 || c > 0x7e) return true;
  switch (set) {
  case EncodeSet::c0_control: return false;
  case EncodeSet::fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
  case EncodeSet::query: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
  case EncodeSet::special_query: return in_set(c, EncodeSet::query) || c == '\'';
  case EncodeSet::path:
    return in_set(c, EncodeSet::query) || c == '?' || c == '`' || c == '{' || c == '}';
  }
  return true;
}

void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
  for (const char c : text) {
    if (!in_set(static_cast<unsigned char>(c), set)) {
      out += c;
      continue;
    }
    char escaped[4];
    std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
    out += escaped;
  }
}

bool forbidden_host_char(char c) {
  // The explicit length 17 is needed because the list starts with a NUL, where a length-less
  // string_view would stop.
  return std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17).find(c) != std::string_view::npos;
}

bool forbidden_domain_char(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return forbidden_host_char(c) || byte < 0x20 || c == '%' || byte == 0x7f;
}

/// One IPv4 part: decimal, "0x" hex or leading-zero octal, saturated above 2^32.
std::optional<std::uint64_t> ipv4_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int radix = 10;
  // A bare "0x" has nothing after it and yields 0, while a lone "0" stays decimal; "0x7f" gives
  // 127 and "010" gives 8.
  if (text.size() >= 2 && text[0] == '0' && lower(text[1]) == 'x') {
    radix = 16;
    text.remove_prefix(2);
  } else if (text.size() >= 2 && text[0] == '0') {
    radix = 8;
    text.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (const char c : text) {
    const bool ok = radix == 16 ? is_hex(c) : radix == 10 ? is_digit(c) : (c >= '0' && c <= '7');
    if (!ok) return std::nullopt;
    // Capping at 2^33 stops long inputs from wrapping while still exceeding every limit parse_ipv4
    // accepts.
    value = std::min<std::uint64_t>(value * radix + hex_value(c), std::uint64_t{1} << 33);
  }
  return value;
}

// Always returns at least one part: "a.b." gives "a", "b", "" and an empty text gives one empty
// part.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const auto dot = text.find('.', start);
    parts.push_back(text.substr(start, dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

bool ends_in_a_number(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  // The last label decides: "example.com" stays a domain, while "a.09" counts as numeric, then
  // fails in parse_ipv4 and refuses the host.
  return (!last.empty() && std::ranges::all_of(last, is_digit)) || ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (const auto part : parts) {
    const auto number = ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  // The last number fills all bytes left over, so with two parts it must stay below 2^24.
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned(address >> 24), unsigned(address >> 16 & 255),
                unsigned(address >> 8 & 255), unsigned(address & 255));
  return text;
}

/// The text between the brackets of an IPv6 host, serialised with its brackets.
std::optional<std::string> parse_ipv6(std::string_view text) {
  // index is the next piece to fill and compress the piece where "::" stood; pieces never written
  // stay zero.
  std::array<std::uint16_t, 8> pieces{};
  std::size_t index = 0, i = 0;
  std::optional<std::size_t> compress;
  const auto at = [&](std::size_t k) { return k < text.size() ? text[k] : '\0'; };
  if (at(0) == ':') {
    if (at(1) != ':') return std::nullopt;
    i = 2;
    // A leading "::" counts as one piece already passed, so index and compress both start at 1.
    compress = ++index;
  }
  while (i < text.size()) {
    if (index == 8) return std::nullopt;
    if (at(i) == ':') {
      if (compress) return std::nullopt;
      ++i;
      compress = ++index;
      continue;
    }
    unsigned value = 0, length = 0;
    while (length < 4 && is_hex(at(i))) {
      value = value * 16 + hex_value(at(i));
      ++i;
      ++length;
    }
    if (at(i) == '.') {
      // An IPv4 address in the last 32 bits.
      if (length == 0 || index > 6) return std::nullopt;
      // The hex digits just read were the first IPv4 number, so reading steps back to take them
      // again in decimal.
      i -= length;
      int seen = 0;
      while (i < text.size()) {
        if (seen > 0) {
          if (at(i) != '.' || seen >= 4) return std::nullopt;
          ++i;
        }
        if (!is_digit(at(i))) return std::nullopt;
        int part = -1;
        while (is_digit(at(i))) {
          if (part == 0) return std::nullopt;
          part = (part < 0 ? 0 : part * 10) + (at(i) - '0');
          if (part > 255) return std::nullopt;
          ++i;
        }
        pieces[index] = static_cast<std::uint16_t>(pieces[index] * 0x100 + part);
        if (++seen == 2 || seen == 4) ++index;
      }
      if (seen != 4) return std::nullopt;
      break;
    }
    if (at(i) == ':') {
      if (++i == text.size()) return std::nullopt;
    } else if (i < text.size()) {
      return std::nullopt;
    }
    pieces[index++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    // Pieces written after "::" move to the end of the array, last first: for "::1" the 1 moves
    // from pieces[1] to pieces[7].
    for (std::size_t swaps = index - *compress, k = 7; k != 0 && swaps > 0; --k, --swaps)
      std::swap(pieces[k], pieces[*compress + swaps - 1]);
  } else if (index != 8) {
    return std::nullopt;
  }
  // The first longest run of two or more zero pieces is written "::".
  std::size_t best = 8, best_length = 1;
  // Example: pieces 1,0,0,2,0,0,3,4 print as "[1::2:0:0:3:4]", and seven zeros then 1 print as
  // "[::1]".
  for (std::size_t k = 0; k < 8;) {
    std::size_t end = k;
    while (end < 8 && pieces[end] == 0) ++end;
    if (end - k > best_length) {
      best = k;
      best_length = end - k;
    }
    k = end == k ? k + 1 : end;
  }
  std::string out = "[";
  for (std::size_t k = 0; k < 8; ++k) {
    if (k == best) {
      // A run at the start needs both colons; elsewhere the piece before already wrote one, and k
      // jumps past the run.
      out += k == 0 ? "::" : ":";
      k += best_length - 1;
      continue;
    }
    char piece[6];
    std::snprintf(piece, sizeof piece, "%x", pieces[k]);
    out += piece;
    if (k != 7) out += ':';
  }
  return out + "]";
}

std::optional<std::string> parse_host(std::string_view text, bool special) {
  if (text.starts_with('[')) {
    if (!text.ends_with(']')) return std::nullopt;
    return parse_ipv6(text.substr(1, text.size() - 2));
  }
  if (!special) {
    if (std::ranges::any_of(text, forbidden_host_char)) return std::nullopt;
    std::string host;
    append_encoded(host, text, EncodeSet::c0_control);
    return host;
  }
  // A '%' left undecoded is a forbidden domain character: refused either way.
  auto decoded = percent_decode(text);
  // A malformed escape such as "%zz" refuses the host; "%41.com" ends up as "a.com" after the
  // lowercasing below.
  if (!decoded) return std::nullopt;
  std::string domain = std::move(*decoded);
  // Mapping other characters to ASCII (IDNA) needs Unicode tables: such hosts, and labels
  // already in their IDNA form, are refused rather than guessed at.
  if (std::ranges::any_of(domain, [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) return std::nullopt;
  std::ranges::transform(domain, domain.begin(), lower);
  if (domain.empty() || std::ranges::any_of(domain, forbidden_domain_char)) return std::nullopt;
  if (std::ranges::any_of(split_dots(domain), [](std::string_view label) { return label.starts_with("xn--"); }))
    return std::nullopt;
  // A numeric last label commits the host to IPv4: it becomes canonical or the host fails, never a
  // domain.
  if (ends_in_a_number(domain)) return parse_ipv4(domain);
  return domain;
}

bool single_dot(std::string_view segment) { return segment == "." || equals_lower(segment, "%2e"); }

bool double_dot(std::string_view segment) {
  return segment == ".." || equals_lower(segment, ".%2e") || equals_lower(segment, "%2e.") ||
         equals_lower(segment, "%2e%2e");
}

bool windows_drive_letter(std::string_view text) {
  return text.size() == 2 && is_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

/// The path state: segments up to '?' or '#', dot segments applied; `rest` moves past them.
std::string parse_path(std::string_view& rest, bool special, bool file) {
  std::vector<std::string> segments;
  std::string buffer;
  std::size_t i = 0;
  for (;; ++i) {
    const bool end = i == rest.size() || rest[i] == '?' || rest[i] == '#';
    const bool slash = !end && (rest[i] == '/' || (special && rest[i] == '\\'));
    if (!end && !slash) {
      // Each byte is encoded on its own, so a literal "%2e" keeps its '%' and the dot checks below
      // still see it.
      append_encoded(buffer, rest.substr(i, 1), EncodeSet::path);
      continue;
    }
    // Worked case: "a/b/../c" leaves segments a and c, so the path is "/a/c".
    if (double_dot(buffer)) {
      // A file path keeps its drive letter.
      if (!segments.empty() && !(file && segments.size() == 1 && windows_drive_letter(segments[0]) &&
                                 segments[0][1] == ':'))
        segments.pop_back();
      // A dot segment at the end leaves a trailing slash: "a/.." gives "/", and "C:/.." in a file
      // URL gives "/C:/".
      if (!slash) segments.emplace_back();
    } else if (single_dot(buffer)) {
      if (!slash) segments.emplace_back();
    } else {
      if (file && segments.empty() && windows_drive_letter(buffer)) buffer[1] = ':';
      segments.push_back(buffer);
    }
    buffer.clear();
    if (end) break;
  }
  rest.remove_prefix(i);
  std::string path;
  for (const auto& segment : segments) path += "/" + segment;
  return path;
}

/// The path start state: one leading slash is the path's own.
std::string parse_path_start(std::string_view& rest, bool special, bool file) {
  // A non-special URL with nothing before its query gets an empty path; a special one gets "/",
  // since parse_path then pushes one empty segment.
  if (!special && (rest.empty() || rest[0] == '?' || rest[0] == '#')) return {};
  if (!rest.empty() && (rest[0] == '/' || (special && rest[0] == '\\'))) rest.remove_prefix(1);
  return parse_path(rest, special, file);
}

/// "[user[:password]@]host[:port]", as the authority and host states read it.
bool parse_authority(std::string_view authority, bool special, Url& url) {
  // The last '@' ends any credentials, so "a@b@host" gives host "host"; user and password are not
  // kept, and "user@" with nothing after fails.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
    if (authority.empty()) return false;
  }
  std::size_t colon = std::string_view::npos;
  for (std::size_t i = 0, brackets = 0; i < authority.size() && colon == std::string_view::npos; ++i) {
    // Colons inside "[...]" belong to an IPv6 host, so only the first colon outside brackets
    // starts the port.
    if (authority[i] == '[') brackets = 1;
    if (authority[i] == ']') brackets = 0;
    if (authority[i] == ':' && brackets == 0) colon = i;
  }
  const std::string_view host_text = authority.substr(0, colon);
  if ((colon != std::string_view::npos || special) && host_text.empty()) return false;
  const auto host = parse_host(host_text, special);
  if (!host) return false;
  url.host = *host;
  if (colon == std::string_view::npos) return true;
  const std::string_view port = authority.substr(colon + 1);
  if (!std::ranges::all_of(port, is_digit)) return false;
  unsigned value = 0;
  for (const char c : port)
    if ((value = value * 10 + (c - '0')) > 65535) return false;
  if (port.empty()) return true;
  url.port = std::to_string(value);
  if (default_port(url.scheme) == url.port) url.port.clear();
  return true;
}

/// Tabs and newlines go wherever they are; C0 controls and spaces at either end.
std::string cleaned(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string out;
  for (const char c : text)
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  return out;
}

} // namespace

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // A '%' needs two hex digits after it; "%4" at the end or "%g1" fails. Decoded bytes may be
    // any value, NUL included.
    if (i + 2 >= text.size() || !is_hex(text[i + 1]) || !is_hex(text[i + 2])) return std::nullopt;
    out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
    i += 2;
  }
  return out;
}

std::optional<Url> parse_url(std::string_view address) {
  const std::string input = cleaned(address);
  const auto colon = input.find(':');
  // Only absolute addresses parse: no colon, an empty scheme or a scheme not starting with a
  // letter gives nullopt.
  if (colon == std::string::npos || colon == 0 || !is_alpha(input[0])) return std::nullopt;
  Url url;
  for (const char c : std::string_view(input).substr(0, colon)) {
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    url.scheme += lower(c);
  }
  std::string_view rest = std::string_view(input).substr(colon + 1);
  const bool file = url.scheme == "file";
  const bool special = default_port(url.scheme).has_value();
  const auto slash = [&](std::size_t i) { return i < rest.size() && (rest[i] == '/' || (special && rest[i] == '\\')); };

  if (file) {
    if (slash(0) && slash(1)) {
      rest.remove_prefix(2);
      const std::string_view host = rest.substr(0, rest.find_first_of("/\\?#"));
      if (windows_drive_letter(host)) {
        url.path = parse_path(rest, true, true);
      } else {
        if (!host.empty()) {
          const auto parsed = parse_host(host, true);
          if (!parsed) return std::nullopt;
          url.host = *parsed == "localhost" ? "" : *parsed;
        }
        rest.remove_prefix(host.size());
        url.path = parse_path_start(rest, true, true);
      }
    } else {
      // With fewer than two slashes there is no host: "file:/x" and "file:x" both give path "/x".
      if (slash(0)) rest.remove_prefix(1);
      url.path = parse_path(rest, true, true);
    }
  } else if (special || rest.starts_with("//")) {
    // A special scheme takes any run of '/' and '\' before its authority.
    if (special) {
      while (slash(0)) rest.remove_prefix(1);
    } else {
      rest.remove_prefix(2);
    }
    // A non-special authority ends only at '/', '?' or '#', so a '\' stays in its host and is
    // refused there as a forbidden host character.
    const std::string_view authority = rest.substr(0, rest.find_first_of(special ? "/\\?#" : "/?#"));
    if (!parse_authority(authority, special, url)) return std::nullopt;
    rest.remove_prefix(authority.size());
    url.path = parse_path_start(rest, special, false);
  } else if (rest.starts_with('/')) {
    rest.remove_prefix(1);
    url.path = parse_path(rest, false, false);
  } else {
    // An opaque path ("mailto:someone@example.com").
    const std::string_view path = rest.substr(0, rest.find_first_of("?#"));
    // Only control and non-ASCII bytes are encoded here, so spaces and '@' in an opaque path stay
    // as written.
    append_encoded(url.path, path, EncodeSet::c0_control);
    rest.remove_prefix(path.size());
  }

  if (rest.starts_with('?')) {
    // Without a '#', find gives npos and npos - 1 still reaches past the end, so substr takes the
    // whole rest.
    const std::string_view query = rest.substr(1, rest.find('#') - 1);
    append_encoded(url.query, query, special ? EncodeSet::special_query : EncodeSet::query);
    rest.remove_prefix(query.size() + 1);
  }
  if (rest.starts_with('#')) append_encoded(url.fragment, rest.substr(1), EncodeSet::fragment);
  return url;
}

bool same_origin(std::string_view a, std::string_view b) {
  const auto first = parse_url(a);
  const auto second = parse_url(b);
  return first && second && !first->host.empty() && first->scheme == second->scheme && first->host == second->host &&
         first->port == second->port;
}

std::string_view without_query_and_fragment(std::string_view url) { return url.substr(0, url.find_first_of("?#")); }

} // namespace quill::fw
