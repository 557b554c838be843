/*
 * Reads one stem from the page's JSON. It takes an object with an optional name and a required
 * url, or an array holding name then url. Any other type fails with a type error naming struct
 * Stem, and read_stems applies this reader to each element of a list.
 */
#include "dragbridge/stem.hpp"

#include "quill/framework/json_read.hpp"

namespace quill {

fw::Result<Stem> read_stem(const nlohmann::json& value) {
  if (value.is_object()) {
    Stem stem;
    // A missing name leaves it empty, but a name that is present and not a string fails the stem.
    if (const auto name = value.find("name"); name != value.end()) {
      auto text = fw::read_string(*name);
      if (!text) return fw::make_error(text.error());
      stem.name = std::move(text).value();
    }
    const auto url = value.find("url");
    if (url == value.end()) return fw::make_error("missing field `url`");
    auto text = fw::read_string(*url);
    if (!text) return fw::make_error(text.error());
    stem.url = std::move(text).value();
    return stem;
  }
  if (value.is_array()) {
    // Elements are taken in order, as a sequence reader does: a short list
    // fails at the first missing element, a long one after the second.
    std::string fields[2];
    for (std::size_t i = 0; i < 2; ++i) {
      // Example: ["a"] fails at i = 1 with "invalid length 1", and [] fails with "invalid length
      // 0".
      if (value.size() <= i)
        return fw::make_error("invalid length " + std::to_string(i) + ", expected struct Stem with 2 elements");
      auto text = fw::read_string(value[i]);
      if (!text) return fw::make_error(text.error());
      fields[i] = std::move(text).value();
    }
    // Example: ["a", "b", "c"] reads both strings, then fails with "invalid length 3", whatever
    // the third element holds.
    if (value.size() > 2)
      return fw::make_error("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
    return Stem{std::move(fields[0]), std::move(fields[1])};
  }
  return fw::make_error(fw::json_type_error(value, "struct Stem"));
}

fw::Result<std::vector<Stem>> read_stems(const nlohmann::json& value) { return fw::read_list(value, read_stem); }

} // namespace quill
