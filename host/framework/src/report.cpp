#include "report.hpp"

#include <cstdio>
#include <string>

namespace quill::fw {

void report_failure(std::string_view where, std::string_view what) {
  const std::string line = "Quillorbit: " + std::string(where) + " failed: " + std::string(what) + "\n";
  std::fputs(line.c_str(), stderr);
}

} // namespace quill::fw
