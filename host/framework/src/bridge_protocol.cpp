#include "quill/framework/bridge_protocol.hpp"

namespace quill::fw {

Result<PageCall> parse_page_message(std::string_view body) {
  auto message = nlohmann::json::parse(body, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return make_error("not a JSON object");
  const auto key = message.find("key");
  const auto cmd = message.find("cmd");
  if (key == message.end() || !key->is_string()) return make_error("no invocation key");
  if (cmd == message.end() || !cmd->is_string()) return make_error("no command name");
  PageCall call{.key = key->get<std::string>(), .command = cmd->get<std::string>(), .args = nullptr, .bytes = {}};
  if (const auto bytes = message.find("bytes"); bytes != message.end()) {
    if (!bytes->is_array()) return make_error("bytes payload is not a list");
    std::vector<std::uint8_t> data;
    data.reserve(bytes->size());
    for (const auto& byte : *bytes) {
      if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255) return make_error("bytes payload is not bytes");
      data.push_back(static_cast<std::uint8_t>(byte.get<std::uint64_t>()));
    }
    call.bytes = std::move(data);
  } else if (const auto args = message.find("args"); args != message.end()) {
    call.args = std::move(*args);
  } else {
    call.args = nlohmann::json::object();
  }
  return call;
}

std::string make_page_message(std::string_view key, std::string_view command, const nlohmann::json& args) {
  return nlohmann::json{{"key", key}, {"cmd", command}, {"args", args}}.dump();
}

std::string reply_resolved(const nlohmann::json& value) {
  return nlohmann::json{{"ok", true}, {"value", value}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string reply_rejected(std::string_view text) {
  return nlohmann::json{{"ok", false}, {"error", std::string(text)}}.dump(-1, ' ', false,
                                                                        nlohmann::json::error_handler_t::replace);
}

bool keys_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

} // namespace quill::fw
