/*
 * Checks window-label glob patterns, address patterns and the capability set that combines them
 * with command names and page origins into allow or deny decisions.
 */
#include "quill/framework/capability.hpp"

#include <gtest/gtest.h>

namespace quill::fw {
namespace {

TEST(GlobPattern, MatchesWindowLabels) {
  struct Case {
    std::string_view pattern, label;
    bool matches;
  };
  // A ? matches exactly one character and a * any run, empty or holding a literal *; the whole
  // label must match and case counts.
  const Case cases[] = {
      {"main", "main", true},    {"main", "Main", false},    {"main", "main2", false}, {"main*", "main-2", true},
      {"*", "anything", true},   {"m?in", "main", true},     {"m?in", "min", false},   {"*-panel", "a-panel", true},
      {"*-panel", "panel", false}, {"a*b*c", "aXbYbZc", true},
      // A "*" in the pattern matches any run, also one that starts with a "*".
      {"*", "*a", true}, {"*a", "**a", true}, {"a*", "a*b", true}, {"*?", "*", true}, {"?*b", "*xb", true},
      {"*b", "*a", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + std::string(c.label));
    EXPECT_EQ(GlobPattern::compile(c.pattern).value().matches(c.label), c.matches);
  }
  EXPECT_FALSE(GlobPattern::compile(""));
}

TEST(UrlPattern, MatchesHostSubdomainsSchemeAndPort) {
  struct Case {
    std::string_view pattern, address;
    bool matches;
  };
  // Host comparison ignores case, but scheme and port must match exactly, and a pattern without a
  // path accepts any path, query and fragment. A leading *. needs at least one extra label, so it
  // never matches the bare host or a host that only ends in the same text.
  const Case cases[] = {
      {"https://app.quillorbit.com", "https://app.quillorbit.com/", true},
      {"https://app.quillorbit.com", "https://app.quillorbit.com/any/path?q=1#frag", true},
      {"https://app.quillorbit.com", "https://APP.quillorbit.com/", true},
      {"https://app.quillorbit.com", "http://app.quillorbit.com/", false},
      {"https://app.quillorbit.com", "https://app.quillorbit.com:8443/", false},
      {"https://app.quillorbit.com", "https://beta.app.quillorbit.com/", false},
      {"https://app.quillorbit.com", "https://app.quillorbit.com.evil.com/", false},
      {"https://app.quillorbit.com", "https://evilapp.quillorbit.com/", false},
      {"https://*.app.quillorbit.com", "https://beta.app.quillorbit.com/x", true},
      {"https://*.app.quillorbit.com", "https://a.b.app.quillorbit.com/", true},
      {"https://*.app.quillorbit.com", "https://app.quillorbit.com/", false},
      {"https://*.app.quillorbit.com", "https://xapp.quillorbit.com/", false},
      {"http://127.0.0.1:8787", "http://127.0.0.1:8787/__test/pages/a.html", true},
      {"http://127.0.0.1:8787", "http://127.0.0.1:8788/", false},
      {"https://app.quillorbit.com/api/*", "https://app.quillorbit.com/api/x", true},
      {"https://app.quillorbit.com/api/*", "https://app.quillorbit.com/x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + std::string(c.address));
    EXPECT_EQ(UrlPattern::compile(c.pattern).value().matches(parse_url(c.address).value()), c.matches);
  }
  // Refused: text that is not an address, an empty host, a wildcard inside a host label, and a
  // pattern with a query.
  for (std::string_view bad : {"not a url", "https://", "https://a*b.com", "https://host/?q=1"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(UrlPattern::compile(bad));
  }
}

TEST(CapabilitySet, DecidesByCommandWindowAndOrigin) {
  CapabilitySet set;
  const std::vector<GlobPattern> main{GlobPattern::compile("main").value()};
  set.add("remote_ok", {main, UrlPattern::compile("https://app.example.com").value()});
  // Two grants for one command add up, so remote_ok is allowed from both the remote address and
  // the local page.
  set.add("remote_ok", {main, Grant::Local{}});
  set.add("plugin:event|listen", {main, Grant::Local{}});

  const auto remote = PageOrigin::classify("https://app.example.com/page", "quillapp");
  const auto local = PageOrigin::classify("quillapp://localhost/index.html", "quillapp");
  // about:blank matches neither grant, so remote_ok is refused for it below.
  const auto unparsed = PageOrigin::classify("about:blank", "quillapp");
  EXPECT_EQ(local.kind, PageOrigin::Kind::local);
  EXPECT_EQ(remote.kind, PageOrigin::Kind::remote);

  EXPECT_TRUE(set.allows("remote_ok", "main", remote));
  EXPECT_TRUE(set.allows("remote_ok", "main", local));
  EXPECT_FALSE(set.allows("remote_ok", "other", remote));
  // Command names compare case-sensitively.
  EXPECT_FALSE(set.allows("Remote_OK", "main", remote));
  EXPECT_FALSE(set.allows("remote_ok", "main", unparsed));
  EXPECT_TRUE(set.allows("plugin:event|listen", "main", local));
  // A Local grant does not cover a remote page.
  EXPECT_FALSE(set.allows("plugin:event|listen", "main", remote));
  EXPECT_FALSE(set.allows("unknown", "main", local));
  EXPECT_EQ(not_allowed_text("plugin:dialog|message"), "Command plugin:dialog|message not allowed by ACL");
}

} // namespace
} // namespace quill::fw
