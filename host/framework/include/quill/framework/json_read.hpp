#pragma once

#include "quill/framework/result.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace quill::fw {

/// How the JSON reader names a value in its errors: null, boolean `true`,
/// integer `3`, floating point `1.5`, string "abc", sequence, map.
std::string describe_json(const nlohmann::json& value);

/// "invalid type: <value>, expected <expected>"
std::string json_type_error(const nlohmann::json& value, std::string_view expected);

Result<std::string> read_string(const nlohmann::json& value);
Result<bool> read_bool(const nlohmann::json& value);

/// A JSON array read element by element; the first failure fails the whole.
template <class Reader>
auto read_list(const nlohmann::json& value, Reader&& reader)
    -> Result<std::vector<std::decay_t<decltype(reader(value).value())>>> {
  using T = std::decay_t<decltype(reader(value).value())>;
  if (!value.is_array()) return make_error(json_type_error(value, "a sequence"));
  std::vector<T> out;
  out.reserve(value.size());
  for (const auto& element : value) {
    auto item = reader(element);
    if (!item) return make_error(item.error());
    out.push_back(std::move(item).value());
  }
  return out;
}

} // namespace quill::fw
