#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quill::fw {

/// The parts of an absolute URL that the access check looks at, serialised as
/// the WHATWG URL standard does: scheme and domain lower-case, IP addresses in
/// their canonical form, the port empty when it is none or the scheme's default.
struct Url {
  std::string scheme;
  std::string host;
  std::string port;
  std::string path;
  std::string query;
  std::string fragment;
};

/// Parses an absolute URL as the WHATWG URL standard does, without a base ('\' is '/' in
/// special schemes, hosts percent-decoded, dot segments applied). Nothing where a browser
/// fails, and for a host outside ASCII or in IDNA form ("xn--"): refused, not guessed.
std::optional<Url> parse_url(std::string_view text);

/// `text` with each "%XX" turned into its byte; nothing when a '%' is not
/// followed by two hex digits.
std::optional<std::string> percent_decode(std::string_view text);

/// Whether both are absolute URLs with a host and the same scheme, host and port.
bool same_origin(std::string_view a, std::string_view b);

/// `url` up to its first '?' or '#': what may be logged of a link whose query
/// or fragment can carry tokens.
std::string_view without_query_and_fragment(std::string_view url);

} // namespace quill::fw
