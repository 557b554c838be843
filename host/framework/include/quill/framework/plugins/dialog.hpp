#pragma once

#include "quill/framework/backend.hpp"
#include "quill/framework/plugin.hpp"

#include <filesystem>
#include <optional>

namespace quill::fw {

class Window;

/// Native dialogs. The C++ calls block until the user answers (main thread
/// only). Its page script replaces window.alert and window.confirm with the
/// commands "message" and "confirm".
class DialogPlugin final : public Plugin {
public:
  std::string_view name() const override { return "dialog"; }
  Result<void> initialize(App& app) override;
  std::vector<std::string> page_scripts() const override;
  bool handle(std::string_view command, Invoke& call) override;

  /// Save dialog that asks before replacing an existing file.
  std::optional<std::filesystem::path> save_file(const SaveDialogOptions& options, const Window* parent = nullptr);
  std::optional<std::filesystem::path> pick_folder(const FolderDialogOptions& options, const Window* parent = nullptr);
  bool message(const MessageDialogOptions& options, const Window* parent = nullptr);

private:
  App* m_app = nullptr;
};

} // namespace quill::fw
