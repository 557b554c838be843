#pragma once

#include "quill/framework/result.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::fw {

// The page-to-host protocol, shared by every back-end. A page message is the
// JSON text {"key", "cmd", "args"} (or "bytes" in place of "args"); a reply
// is {"ok": true, "value": ...} or {"ok": false, "error": "text"}.

struct PageCall {
  std::string key;
  std::string command;
  nlohmann::json args;
  std::optional<std::vector<std::uint8_t>> bytes;
  /// Members of `args` whose text held a lone surrogate (a broken string the
  /// page's JSON writer escaped); they read as U+FFFD here but must not be read.
  std::vector<std::string> unreadable;
};

Result<PageCall> parse_page_message(std::string_view body);
/// The message text that the page's invoke function sends (for headless tests).
std::string make_page_message(std::string_view key, std::string_view command, const nlohmann::json& args);

std::string reply_resolved(const nlohmann::json& value);
std::string reply_rejected(std::string_view text);

/// The framework's start-up script: the internal page object with its invoke
/// function, holding `key` in a closure. `post_function` comes from the back-end.
std::string bridge_script(std::string_view key, std::string_view post_function);

/// Constant-time comparison of invocation keys.
bool keys_equal(std::string_view a, std::string_view b);

} // namespace quill::fw
