#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace quill::fw {

/// One line on standard error for a failure that must not cross a callback boundary.
void report_failure(std::string_view where, std::string_view what);

/// `text` as a quoted ASCII literal for a log line: control characters and
/// every non-ASCII character escaped, invalid UTF-8 replaced by U+FFFD.
std::string log_literal(std::string_view text);

/// Runs `body` at a callback boundary (GLib, a task): an exception is
/// reported on standard error instead of crossing it.
template <class F>
void guarded(std::string_view where, F&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    report_failure(where, e.what());
  } catch (...) {
    report_failure(where, "unknown exception");
  }
}

} // namespace quill::fw
