#include "quill/framework/semver.hpp"
#include "quill/framework/url.hpp"

#include <gtest/gtest.h>

namespace quill::fw {
namespace {

TEST(SemVer, ParsesValidAndRefusesInvalidVersions) {
  static_assert(parse_semver("1.4.1")->minor == 4);
  struct Case {
    std::string_view text;
    bool valid;
    std::string round_trip;
  };
  const Case cases[] = {
      {"1.4.1", true, "1.4.1"},         {"0.0.0", true, "0.0.0"},
      {"2.0.0-rc.1", true, "2.0.0-rc.1"}, {"1.2.3-beta+build.7", true, "1.2.3-beta+build.7"},
      {"1.4", false, ""},               {"01.4.1", false, ""},
      {"1.4.x", false, ""},             {"1.4.1-", false, ""},
      {"1..1", false, ""},              {"", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_semver(c.text);
    ASSERT_EQ(parsed.has_value(), c.valid);
    if (parsed) {
      EXPECT_EQ(parsed->to_string(), c.round_trip);
    }
  }
}

TEST(Url, SplitsTheParts) {
  struct Case {
    std::string_view text;
    std::optional<std::vector<std::string>> parts; // scheme, host, port, path, query, fragment
  };
  const Case cases[] = {
      {"https://App.Quillorbit.com/a/b?x=1#f",
       std::vector<std::string>{"https", "app.quillorbit.com", "", "/a/b", "x=1", "f"}},
      {"https://app.quillorbit.com", std::vector<std::string>{"https", "app.quillorbit.com", "", "/", "", ""}},
      {"http://127.0.0.1:8787/", std::vector<std::string>{"http", "127.0.0.1", "8787", "/", "", ""}},
      {"https://host:443/", std::vector<std::string>{"https", "host", "", "/", "", ""}},
      {"https://evil.com@app.quillorbit.com/", std::vector<std::string>{"https", "app.quillorbit.com", "", "/", "", ""}},
      {"https://app.quillorbit.com@evil.com/", std::vector<std::string>{"https", "evil.com", "", "/", "", ""}},
      {"mailto:someone@example.com", std::vector<std::string>{"mailto", "", "", "someone@example.com", "", ""}},
      {"no scheme here", std::nullopt},
      {"https://host:port/", std::nullopt},
      {"https:///path", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto url = parse_url(c.text);
    ASSERT_EQ(url.has_value(), c.parts.has_value());
    if (!url) continue;
    EXPECT_EQ((std::vector<std::string>{url->scheme, url->host, url->port, url->path, url->query, url->fragment}),
              *c.parts);
  }
}

} // namespace
} // namespace quill::fw
