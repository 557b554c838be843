/*
 * Carries one command call from a page to its handler: the app, the target window, the command
 * name, JSON arguments or raw bytes, the responder, the page address and a list of unreadable
 * entries.
 */
#include "quill/framework/invoke.hpp"

namespace quill::fw {

Invoke::Invoke(App& app, std::shared_ptr<Window> window, std::string command, nlohmann::json args,
               std::optional<std::vector<std::uint8_t>> bytes, Responder responder, std::string page_url,
               std::vector<std::string> unreadable)
    : m_app(&app), m_window(std::move(window)), m_command(std::move(command)), m_args(std::move(args)),
      m_bytes(std::move(bytes)), m_responder(std::move(responder)), m_page_url(std::move(page_url)),
      m_unreadable(std::move(unreadable)) {}

// For example, key path and command open give: invalid args `path` for command `open`: followed by
// the detail.
std::string Invoke::arg_error(std::string_view key, std::string_view detail) const {
  return "invalid args `" + std::string(key) + "` for command `" + m_command + "`: " + std::string(detail);
}

} // namespace quill::fw
