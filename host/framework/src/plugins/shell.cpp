#include "quill/framework/plugins/shell.hpp"

#include "../page_scripts.hpp"
#include "quill/framework/app.hpp"
#include "quill/framework/json_read.hpp"

namespace quill::fw {

Result<void> ShellPlugin::initialize(App& app) {
  m_app = &app;
  const auto& options = app.config().plugins;
  const auto shell = options.find("shell");
  m_open_enabled = shell != options.end() && shell->is_object() && shell->value("open", false) == true;
  return {};
}

std::vector<std::string> ShellPlugin::page_scripts() const { return {shell_page_script()}; }

bool ShellPlugin::open_allowed(const std::string& address) {
  static const std::regex check(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  return std::regex_search(address, check);
}

bool ShellPlugin::handle(std::string_view command, Invoke& call) {
  if (command != "open") return false;
  auto path = call.arg("path", read_string);
  if (!path) {
    call.responder().reject(path.error());
  } else if (!m_open_enabled || !open_allowed(path.value())) {
    // A disabled opener gets this same rejection as an address the pattern refuses.
    call.responder().reject("Scoped command argument at position 0 was found, but failed regex validation " +
                            std::string(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)"));
  } else if (auto opened = m_app->backend().open_uri(path.value()); !opened) {
    call.responder().reject(opened.error());
  } else {
    call.responder().resolve(nullptr);
  }
  return true;
}

} // namespace quill::fw
