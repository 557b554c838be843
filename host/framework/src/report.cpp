#include "report.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

namespace quill::fw {

void report_failure(std::string_view where, std::string_view what) {
  const std::string line = "Quillorbit: " + std::string(where) + " failed: " + std::string(what) + "\n";
  std::fputs(line.c_str(), stderr);
}

std::string log_literal(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

} // namespace quill::fw
