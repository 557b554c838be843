#pragma once

#include "quill/framework/plugin.hpp"

#include <regex>
#include <string>

namespace quill::fw {

/// The shell's open action (page command "open"), enabled by the plug-in
/// options {"open": true}; opens only addresses that match its check. Its
/// page script sends links with target "_blank" to it.
class ShellPlugin final : public Plugin {
public:
  std::string_view name() const override { return "shell"; }
  Result<void> initialize(App& app) override;
  std::vector<std::string> page_scripts() const override;
  bool handle(std::string_view command, Invoke& call) override;

  /// Whether the default check lets `address` through.
  static bool open_allowed(const std::string& address);

private:
  App* m_app = nullptr;
  bool m_open_enabled = false;
};

} // namespace quill::fw
