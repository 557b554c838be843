#pragma once

#include "quill/framework/result.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace quill {

/// One stem handed from the page to the host.
struct Stem {
  std::string name; // empty when the page sent none
  std::string url;  // required; also the stem's key in DragState

  friend bool operator==(const Stem&, const Stem&) = default;
};

/// Reads {"name", "url"} or ["name", "url"], with the JSON reader's error texts.
fw::Result<Stem> read_stem(const nlohmann::json& value);

/// Reads a list of stems; the first bad element fails the whole list.
fw::Result<std::vector<Stem>> read_stems(const nlohmann::json& value);

} // namespace quill
