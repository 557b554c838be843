#pragma once

#include "quill/framework/plugin.hpp"

#include <optional>
#include <string>
#include <vector>

namespace quill::fw {

/// The event announced for every deep link that reaches the program.
inline constexpr std::string_view deep_link_event = "deep-link://new-url";

/// Deep links of the schemes in the plug-in options {"desktop": {"schemes": [...]}}.
/// On Linux a link reaches the program as a command-line argument (the
/// desktop entry's handler for the scheme); it becomes the current link and
/// is announced as `deep_link_event` with the JSON array of links.
class DeepLinkPlugin final : public Plugin {
public:
  std::string_view name() const override { return "deep-link"; }
  Result<void> initialize(App& app) override;
  bool handle(std::string_view command, Invoke& call) override;

  /// Takes `link` if its scheme is configured; announces it. Main thread only.
  bool accept(const std::string& link);
  const std::optional<std::vector<std::string>>& current() const { return m_current; }
  const std::vector<std::string>& schemes() const { return m_schemes; }

private:
  App* m_app = nullptr;
  std::vector<std::string> m_schemes;
  std::optional<std::vector<std::string>> m_current;
};

} // namespace quill::fw
