/*
 * Decides which page may run which command. Grants are kept per command name; each names glob
 * patterns for window labels and either local pages or a URL pattern for remote ones. allows looks
 * up the command's grants and succeeds on the first whose window patterns match the label and
 * whose origin rule matches the page; an unknown command is refused.
 */
#include "quill/framework/capability.hpp"

#include <algorithm>

namespace quill::fw {
namespace {

// Example: "main-*" against "main-2": the star records its place, "2" first fails to match at the
// pattern's end, so the star takes one more character and the rest matches.
bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative matcher with one backtrack point: linear in practice, no recursion.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    // A "*" of the pattern is always a wildcard, also against a "*" in the text.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // On a mismatch after a star, the star consumes one more text character and matching
      // restarts just after it.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

} // namespace

Result<GlobPattern> GlobPattern::compile(std::string_view pattern) {
  if (pattern.empty()) return make_error("empty window-label pattern");
  return GlobPattern(std::string(pattern));
}

bool GlobPattern::matches(std::string_view text) const { return glob_match(m_pattern, text); }

Result<UrlPattern> UrlPattern::compile(std::string_view pattern) {
  // "*." stands before a host, which is parsed without it ("*.127.0.0.1" is no address).
  std::string address(pattern);
  const auto authority = address.find("://");
  const bool subdomains = authority != std::string::npos && address.compare(authority + 3, 2, "*.") == 0;
  if (subdomains) address.erase(authority + 3, 2);
  const auto url = parse_url(address);
  if (!url || url->host.empty()) return make_error("invalid URL pattern: " + std::string(pattern));
  // A query or fragment is accepted only when it is absent or exactly "*".
  if (!url->query.empty() && url->query != "*") return make_error("URL pattern with a query: " + std::string(pattern));
  if (!url->fragment.empty() && url->fragment != "*")
    return make_error("URL pattern with a fragment: " + std::string(pattern));
  UrlPattern compiled;
  compiled.m_text = pattern;
  compiled.m_scheme = url->scheme;
  compiled.m_host = url->host;
  compiled.m_subdomains = subdomains;
  if (compiled.m_host.find('*') != std::string::npos)
    return make_error("unsupported host in URL pattern: " + std::string(pattern));
  compiled.m_port = url->port;
  if (url->path != "/" && url->path != "*" && !url->path.empty()) compiled.m_path = url->path;
  return compiled;
}

bool UrlPattern::matches(const Url& url) const {
  // Scheme and port must equal the pattern's, with both ports empty for a scheme's default port.
  if (url.scheme != m_scheme || url.port != m_port) return false;
  if (m_subdomains) {
    // "*.host" needs at least one label in front: "host" itself does not match.
    if (url.host.size() <= m_host.size() + 1 || !url.host.ends_with(m_host) ||
        url.host[url.host.size() - m_host.size() - 1] != '.')
      return false;
  } else if (url.host != m_host) {
    return false;
  }
  return m_path.empty() || glob_match(m_path, url.path);
}

PageOrigin PageOrigin::classify(std::string_view page_address, std::string_view app_scheme) {
  PageOrigin origin;
  // An address that does not parse keeps the default kind and an empty URL.
  if (auto url = parse_url(page_address)) {
    origin.kind = url->scheme == app_scheme ? Kind::local : Kind::remote;
    origin.url = std::move(*url);
  }
  return origin;
}

void CapabilitySet::add(std::string command, Grant grant) { m_grants[std::move(command)].push_back(std::move(grant)); }

std::vector<std::string> CapabilitySet::commands() const {
  std::vector<std::string> keys;
  keys.reserve(m_grants.size());
  for (const auto& [command, grants] : m_grants) keys.push_back(command);
  // Sorted so the listing does not depend on hash-map order.
  std::sort(keys.begin(), keys.end());
  return keys;
}

const std::vector<Grant>* CapabilitySet::grants(std::string_view command) const {
  const auto it = m_grants.find(command);
  return it == m_grants.end() ? nullptr : &it->second;
}

bool CapabilitySet::allows(std::string_view command, std::string_view window_label, const PageOrigin& origin) const {
  const auto* list = grants(command);
  if (list == nullptr) return false;
  for (const Grant& grant : *list) {
    bool window_ok = false;
    // A grant applies only when at least one of its window patterns matches the label; a grant
    // with no patterns never applies.
    for (const auto& pattern : grant.windows) window_ok = window_ok || pattern.matches(window_label);
    if (!window_ok) continue;
    // A local grant admits only pages of the app scheme; a URL grant admits only remote pages with
    // a parsed URL that its pattern matches.
    if (std::holds_alternative<Grant::Local>(grant.origin)) {
      if (origin.kind == PageOrigin::Kind::local) return true;
    } else if (origin.kind == PageOrigin::Kind::remote && !origin.url.scheme.empty() &&
               std::get<UrlPattern>(grant.origin).matches(origin.url)) {
      return true;
    }
  }
  return false;
}

std::string not_allowed_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

} // namespace quill::fw
