/*
 * Parses "MAJOR.MINOR.PATCH[-PRE][+BUILD]" text into a SemVer, usable at compile time or run time.
 * The build part is cut off at the first '+', then the pre-release at the first '-', and the rest
 * must be three dot-separated numbers. The `pre_release` and `build` views point into the parsed
 * text, so that text must outlive the SemVer.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quill::fw {

/// A semantic version. Pre-release and build metadata are kept as text.
struct SemVer {
  unsigned long major = 0;
  unsigned long minor = 0;
  unsigned long patch = 0;
  std::string_view pre_release;
  std::string_view build;

  std::string to_string() const;
  friend constexpr bool operator==(const SemVer&, const SemVer&) = default;
};

namespace detail {
constexpr std::optional<unsigned long> parse_number(std::string_view text) {
  // Empty text and leading zeros are refused: "0" parses, "07" does not.
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  unsigned long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Refuses any value that might overflow after appending one more digit, checked before
    // multiplying.
    if (value > (~0ul - 9) / 10) return std::nullopt;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  return value;
}

constexpr bool valid_identifiers(std::string_view text) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
    // An empty identifier fails, so "rc..1", "rc." and ".rc" are all rejected.
    if (part.empty()) return false;
    for (char c : part) {
      const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!ok) return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}
} // namespace detail

/// Parses "MAJOR.MINOR.PATCH[-PRE][+BUILD]"; usable at compile time, so a
/// version baked into the build is checked by the compiler.
constexpr std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer version;
  // '+' is split off first, so a '-' inside build metadata stays there: "1.0.0+b-5" has build
  // "b-5" and no pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    version.build = text.substr(plus + 1);
    if (!detail::valid_identifiers(version.build)) return std::nullopt;
    text = text.substr(0, plus);
  }
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    version.pre_release = text.substr(dash + 1);
    if (!detail::valid_identifiers(version.pre_release)) return std::nullopt;
    text = text.substr(0, dash);
  }
  const auto dot1 = text.find('.');
  if (dot1 == std::string_view::npos) return std::nullopt;
  const auto dot2 = text.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos) return std::nullopt;
  const auto major = detail::parse_number(text.substr(0, dot1));
  const auto minor = detail::parse_number(text.substr(dot1 + 1, dot2 - dot1 - 1));
  const auto patch = detail::parse_number(text.substr(dot2 + 1));
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

} // namespace quill::fw
