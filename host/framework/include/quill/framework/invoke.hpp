#pragma once

#include "quill/framework/responder.hpp"
#include "quill/framework/result.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::fw {

class App;
class Window;

/// One page command as the handlers receive it. Movable into a task: every
/// member may be read from any thread.
class Invoke {
public:
  Invoke(App& app, std::shared_ptr<Window> window, std::string command, nlohmann::json args,
         std::optional<std::vector<std::uint8_t>> bytes, Responder responder);

  const std::string& command() const { return m_command; }
  App& app() const { return *m_app; }
  const std::shared_ptr<Window>& window() const { return m_window; }
  const Responder& responder() const { return m_responder; }
  /// The arguments object; null when the page sent a bytes payload.
  const nlohmann::json& args() const { return m_args; }
  bool has_bytes_payload() const { return m_bytes.has_value(); }

  /// Reads the argument `key` with `reader` (json -> Result<T>); failures
  /// carry the page's argument-error text.
  template <class Reader>
  auto arg(std::string_view key, Reader&& reader) const -> decltype(reader(std::declval<const nlohmann::json&>())) {
    if (m_bytes)
      return make_error(arg_error(key, "command " + m_command + " expected a value for key " + std::string(key) +
                                           " but the IPC call used a bytes payload"));
    const auto it = m_args.is_object() ? m_args.find(key) : m_args.end();
    if (it == m_args.end())
      return make_error(arg_error(key, "command " + m_command + " missing required key " + std::string(key)));
    auto value = reader(*it);
    if (!value) return make_error(arg_error(key, value.error()));
    return value;
  }

  /// "invalid args `key` for command `name`: detail"
  std::string arg_error(std::string_view key, std::string_view detail) const;

private:
  App* m_app;
  std::shared_ptr<Window> m_window;
  std::string m_command;
  nlohmann::json m_args;
  std::optional<std::vector<std::uint8_t>> m_bytes;
  Responder m_responder;
};

} // namespace quill::fw
