/*
 * Turns JSON values into short readable descriptions and builds type-mismatch errors from them.
 * For example, json_type_error(3, "a string") gives: invalid type: integer `3`, expected a string.
 * read_string and read_bool return either the value or that error.
 */
#include "quill/framework/json_read.hpp"

#include <cmath>
#include <sstream>

namespace quill::fw {

std::string describe_json(const nlohmann::json& value) {
  switch (value.type()) {
  case nlohmann::json::value_t::null: return "null";
  case nlohmann::json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
  case nlohmann::json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
  case nlohmann::json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
  case nlohmann::json::value_t::number_float: {
    std::ostringstream text;
    text << value.get<double>();
    return "floating point `" + text.str() + "`";
  }
  // The replace handler substitutes invalid UTF-8 instead of throwing, and the dump keeps the
  // quotes, so "ab" is described as string "ab".
  case nlohmann::json::value_t::string: return "string " + value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  case nlohmann::json::value_t::array: return "sequence";
  case nlohmann::json::value_t::object: return "map";
  case nlohmann::json::value_t::binary: return "byte array";
  // A discarded value, as left by a non-throwing parse that failed, falls through to unknown
  // value.
  case nlohmann::json::value_t::discarded: break;
  }
  return "unknown value";
}

std::string json_type_error(const nlohmann::json& value, std::string_view expected) {
  return "invalid type: " + describe_json(value) + ", expected " + std::string(expected);
}

Result<std::string> read_string(const nlohmann::json& value) {
  if (!value.is_string()) return make_error(json_type_error(value, "a string"));
  return value.get<std::string>();
}

Result<bool> read_bool(const nlohmann::json& value) {
  if (!value.is_boolean()) return make_error(json_type_error(value, "a boolean"));
  return value.get<bool>();
}

} // namespace quill::fw
