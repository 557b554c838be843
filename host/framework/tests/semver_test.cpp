/*
 * Checks that parse_semver accepts valid versions and refuses invalid ones, and that each accepted
 * version prints back exactly as written.
 */
#include "quill/framework/semver.hpp"

#include <gtest/gtest.h>

namespace quill::fw {
namespace {

TEST(SemVer, ParsesValidAndRefusesInvalidVersions) {
  // This static_assert shows that parse_semver can run at compile time.
  static_assert(parse_semver("1.4.1")->minor == 4);
  struct Case {
    std::string_view text;
    bool valid;
    std::string round_trip;
  };
  // Refused here: only two parts, a leading zero, a non-numeric part, an empty pre-release, an
  // empty part, and the empty text.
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

} // namespace
} // namespace quill::fw
