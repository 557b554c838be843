#pragma once

#include "quill/framework/result.hpp"
#include "quill/framework/url.hpp"

#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace quill::fw {

/// A window-label glob ("*" any run of characters, "?" one character).
class GlobPattern {
public:
  static Result<GlobPattern> compile(std::string_view pattern);
  bool matches(std::string_view text) const;
  const std::string& text() const { return m_pattern; }

private:
  explicit GlobPattern(std::string pattern) : m_pattern(std::move(pattern)) {}
  std::string m_pattern;
};

/// A URL pattern of the forms the capability set uses: "scheme://host[:port]"
/// or "scheme://*.host[:port]", optionally with a path. A missing, empty or
/// "/" path matches every path; query and fragment are not constrained.
class UrlPattern {
public:
  static Result<UrlPattern> compile(std::string_view pattern);
  bool matches(const Url& url) const;
  const std::string& text() const { return m_text; }

private:
  UrlPattern() = default;
  std::string m_text;
  std::string m_scheme;
  std::string m_host;      // without the "*." of a sub-domain pattern
  bool m_subdomains = false;
  std::string m_port;
  std::string m_path;      // empty: any path; otherwise a glob on the path
};

/// Where the calling page comes from: served by the application itself under
/// its own scheme, or any other address.
struct PageOrigin {
  enum class Kind { local, remote } kind = Kind::remote;
  Url url; // meaningful for remote pages; empty when the address did not parse

  static PageOrigin classify(std::string_view page_address, std::string_view app_scheme);
};

/// One resolved permission of one command.
struct Grant {
  std::vector<GlobPattern> windows;
  struct Local {};
  std::variant<Local, UrlPattern> origin;
};

/// The fixed table of which window and page may call which command, keyed by
/// the command key as the page sends it (exact, case-sensitive).
class CapabilitySet {
public:
  void add(std::string command, Grant grant);

  /// True when some grant for `command` matches the window and the page.
  bool allows(std::string_view command, std::string_view window_label, const PageOrigin& origin) const;

  const std::vector<Grant>* grants(std::string_view command) const;
  std::size_t command_count() const { return m_grants.size(); }
  /// Every command key with a grant, in ascending order.
  std::vector<std::string> commands() const;

private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, std::vector<Grant>, Hash, std::equal_to<>> m_grants;
};

/// The page's refusal text for a command that no grant allows.
std::string not_allowed_text(std::string_view command);

} // namespace quill::fw
