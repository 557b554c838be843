/*
 * Tests how stem descriptions are read from JSON. A stem is either an object whose url is required
 * and whose name is optional, defaulting to empty, with unknown keys ignored and key names matched
 * case-sensitively, or an array of exactly [name, url]. Every rejected input must produce exactly
 * the error text listed with it, and a list fails on its first bad element.
 */
#include "dragbridge/stem.hpp"

#include <gtest/gtest.h>

namespace quill {
namespace {

TEST(ReadStem, AcceptsObjectsAndPairsWithTheReadersTexts) {
  struct Case {
    const char* json;
    std::optional<Stem> stem;
    std::string error;
  };
  const Case cases[] = {
      {R"({"name": "vocals.wav", "url": "https://cdn/v.wav"})", Stem{"vocals.wav", "https://cdn/v.wav"}, ""},
      {R"({"url": "https://cdn/v.wav", "extra": 1})", Stem{"", "https://cdn/v.wav"}, ""},
      {R"(["drums.wav", "https://cdn/d.wav"])", Stem{"drums.wav", "https://cdn/d.wav"}, ""},
      {R"({"name": "x"})", std::nullopt, "missing field `url`"},
      {R"({"Url": "https://cdn/v.wav"})", std::nullopt, "missing field `url`"},
      {R"({"name": null, "url": "u"})", std::nullopt, "invalid type: null, expected a string"},
      {R"({"url": 5})", std::nullopt, "invalid type: integer `5`, expected a string"},
      {R"([])", std::nullopt, "invalid length 0, expected struct Stem with 2 elements"},
      {R"(["only"])", std::nullopt, "invalid length 1, expected struct Stem with 2 elements"},
      {R"(["a", "b", "c"])", std::nullopt, "invalid length 3, expected fewer elements in array"},
      {R"(["a", true])", std::nullopt, "invalid type: boolean `true`, expected a string"},
      {R"("https://cdn/v.wav")", std::nullopt, R"(invalid type: string "https://cdn/v.wav", expected struct Stem)"},
      {R"(null)", std::nullopt, "invalid type: null, expected struct Stem"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto stem = read_stem(nlohmann::json::parse(c.json));
    // ASSERT stops the case at once, because reading value() or error() on the wrong side is not
    // valid. On a mismatch the reader's own error is printed.
    ASSERT_EQ(stem.ok(), c.stem.has_value()) << (stem ? "" : stem.error());
    if (stem) {
      EXPECT_EQ(stem.value(), *c.stem);
    } else {
      EXPECT_EQ(stem.error(), c.error);
    }
  }
}

TEST(ReadStems, TheFirstBadElementFailsTheList) {
  // An empty array is a valid list with no stems.
  EXPECT_TRUE(read_stems(nlohmann::json::array()));
  // The first element is read, the second lacks url and its error is returned, so the bad 3 after
  // it is never reached.
  EXPECT_EQ(read_stems(nlohmann::json::parse(R"([["a", "u"], {"name": "b"}, 3])")).error(), "missing field `url`");
  // A top-level object is rejected as a whole, even though it is a valid single stem.
  EXPECT_EQ(read_stems(nlohmann::json::parse(R"({"url": "u"})")).error(), "invalid type: map, expected a sequence");
}

} // namespace
} // namespace quill
