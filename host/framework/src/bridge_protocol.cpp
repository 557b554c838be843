/*
 * Reads and writes the JSON messages between pages and the host. A page message must be an object
 * with string "key" and "cmd", plus either a "bytes" list or "args"; text that JSON parsing
 * refuses only because of escaped lone surrogates is read again with them replaced, and the
 * argument members that held one are listed as unreadable. Replies are dumped with invalid UTF-8
 * replaced, and keys are compared over every byte.
 */
#include "quill/framework/bridge_protocol.hpp"

#include <cctype>

namespace quill::fw {
namespace {

/// The code unit of the escape "\uXXXX" at `at`, if there is one.
std::optional<unsigned> escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    unit = unit * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : c - 'a' + 10);
  }
  return unit;
}

/// `text` with each escaped lone surrogate replaced by the escape `replacement`;
/// nothing when it has none.
std::optional<std::string> replace_lone_surrogates(std::string_view text, std::string_view replacement) {
  std::string out;
  bool replaced = false;
  std::size_t i = 0;
  while (i < text.size()) {
    // A backslash that is the last character is copied as plain text.
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i++];
      continue;
    }
    const auto unit = escaped_unit(text, i);
    if (!unit || *unit < 0xD800 || *unit > 0xDFFF) {
      // Copying two characters at once keeps an escaped backslash followed by "uD800" from being
      // read as an escape.
      out += text.substr(i, 2); // any other escape, "\\" included, stays as it is
      i += 2;
      continue;
    }
    const auto next = escaped_unit(text, i + 6);
    // A high surrogate (D800 to DBFF) directly followed by a low one (DC00 to DFFF) is a valid
    // pair and is copied as its twelve characters; anything else in the surrogate range is
    // replaced.
    if (*unit <= 0xDBFF && next && *next >= 0xDC00 && *next <= 0xDFFF) {
      out += text.substr(i, 12);
      i += 12;
    } else {
      out += replacement;
      replaced = true;
      i += 6;
    }
  }
  // Nothing is returned when no surrogate was replaced, so the caller knows the parse failed for
  // another reason.
  if (!replaced) return std::nullopt;
  return out;
}

/// A message refused only for lone surrogates, read with them replaced; the
/// members of its arguments that held one are listed as unreadable.
std::optional<nlohmann::json> parse_with_lone_surrogates(std::string_view body, std::vector<std::string>& unreadable) {
  const auto one = replace_lone_surrogates(body, "\\ufffd");
  if (!one) return std::nullopt;
  auto message = nlohmann::json::parse(*one, nullptr, false);
  // Read once more with another replacement: the members that differ held one.
  auto other = nlohmann::json::parse(*replace_lone_surrogates(body, "\\ufffe"), nullptr, false);
  if (message.is_discarded() || other.is_discarded()) return std::nullopt;
  const auto args = message.find("args");
  const auto other_args = other.find("args");
  // Only the top-level members of "args" are compared; a member that differs between the two
  // readings held a replaced surrogate.
  if (args != message.end() && args->is_object() && other_args != other.end() && other_args->is_object())
    for (const auto& [key, value] : args->items())
      if (!other_args->contains(key) || other_args->at(key) != value) unreadable.push_back(key);
  return message;
}

} // namespace

Result<PageCall> parse_page_message(std::string_view body) {
  std::vector<std::string> unreadable;
  auto message = nlohmann::json::parse(body, nullptr, false);
  if (message.is_discarded())
    message = parse_with_lone_surrogates(body, unreadable).value_or(nlohmann::json::value_t::discarded);
  if (message.is_discarded() || !message.is_object()) return make_error("not a JSON object");
  const auto key = message.find("key");
  const auto cmd = message.find("cmd");
  if (key == message.end() || !key->is_string()) return make_error("no invocation key");
  if (cmd == message.end() || !cmd->is_string()) return make_error("no command name");
  PageCall call{.key = key->get<std::string>(),
                .command = cmd->get<std::string>(),
                .args = nullptr,
                .bytes = {},
                .unreadable = std::move(unreadable)};
  // "bytes" wins over "args": when both are present "args" is ignored and stays null.
  if (const auto bytes = message.find("bytes"); bytes != message.end()) {
    if (!bytes->is_array()) return make_error("bytes payload is not a list");
    std::vector<std::uint8_t> data;
    data.reserve(bytes->size());
    for (const auto& byte : *bytes) {
      // Each element must be an unsigned integer up to 255; 256, -1 or 1.5 reject the whole
      // message.
      if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255) return make_error("bytes payload is not bytes");
      data.push_back(static_cast<std::uint8_t>(byte.get<std::uint64_t>()));
    }
    call.bytes = std::move(data);
  } else if (const auto args = message.find("args"); args != message.end()) {
    call.args = std::move(*args);
  } else {
    // A message without "bytes" or "args" gets an empty object, so handlers can read members
    // without a null check; a present "args" is kept as given, of any type.
    call.args = nlohmann::json::object();
  }
  return call;
}

std::string make_page_message(std::string_view key, std::string_view command, const nlohmann::json& args) {
  return nlohmann::json{{"key", key}, {"cmd", command}, {"args", args}}.dump();
}

std::string reply_resolved(const nlohmann::json& value) {
  // With the replace handler, invalid UTF-8 in a value becomes U+FFFD instead of making the dump
  // throw.
  return nlohmann::json{{"ok", true}, {"value", value}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string reply_rejected(std::string_view text) {
  return nlohmann::json{{"ok", false}, {"error", std::string(text)}}.dump(-1, ' ', false,
                                                                        nlohmann::json::error_handler_t::replace);
}

bool keys_equal(std::string_view a, std::string_view b) {
  // Keys of different length differ at once; for equal lengths every byte is compared, so the time
  // does not depend on where they differ.
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

} // namespace quill::fw
