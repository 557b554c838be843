#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quill::fw {

/// The parts of an absolute URL that the access check looks at. Scheme and
/// host are lower-cased; the port is empty when the URL names none.
struct Url {
  std::string scheme;
  std::string host;
  std::string port;
  std::string path;
  std::string query;
  std::string fragment;
};

/// Parses "scheme://[user@]host[:port][/path][?query][#fragment]" and
/// "scheme:rest" (no host). Nothing for text that is not an absolute URL.
std::optional<Url> parse_url(std::string_view text);

/// Whether both are absolute URLs with a host and the same scheme, host and port.
bool same_origin(std::string_view a, std::string_view b);

/// `url` up to its first '?' or '#': what may be logged of a link whose query
/// or fragment can carry tokens.
std::string_view without_query_and_fragment(std::string_view url);

} // namespace quill::fw
