#pragma once

#include "quill/framework/plugin.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace quill::fw {

/// Opens addresses and folders with the system's handlers. Page commands:
/// open_url (within the context's opener scope), reveal_item_in_dir. Its page
/// script sends links clicked with Ctrl or Shift held to open_url.
class OpenerPlugin final : public Plugin {
public:
  std::string_view name() const override { return "opener"; }
  Result<void> initialize(App& app) override;
  std::vector<std::string> page_scripts() const override;
  bool handle(std::string_view command, Invoke& call) override;

  /// Opens `url` if it lies within the opener scope. Main thread only.
  Result<void> open_url(const std::string& url);
  /// Shows `folder` in the file manager. Main thread only.
  Result<void> open_path(const std::filesystem::path& folder);

  bool in_scope(const std::string& url) const;

private:
  App* m_app = nullptr;
  std::vector<std::string> m_scope;
};

} // namespace quill::fw
