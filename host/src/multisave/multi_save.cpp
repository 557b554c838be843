#include "dragbridge/base64.hpp"
#include "multisave/folder_writer.hpp"
#include "multisave/multi_save_commands.hpp"
#include "multisave/safe_name.hpp"
#include "quill/framework/plugins/dialog.hpp"
#include "quill/framework/plugins/opener.hpp"

#include <cstdio>
#include <utility>

namespace quill {

// The state lock is taken only to read, replace or take the folder: never
// across the folder picker, a write or the file manager request.

fw::Result<bool> multi_save_begin(fw::App& app, MultiSaveState& state) {
  auto* dialogs = app.plugin<fw::DialogPlugin>();
  if (dialogs == nullptr) return fw::make_error("the dialog plug-in is not installed");
  auto folder = dialogs->pick_folder({.title = "Choose a folder for your stems"}, app.get_window("main").get());

  auto stored = state.folder.lock();
  if (!stored) return fw::make_error(stored.error());
  *stored.value() = folder; // a cancel also ends a multi-save in progress
  return folder.has_value();
}

fw::Result<bool> multi_save_file(MultiSaveState& state, std::string filename, std::string data) {
  std::optional<std::filesystem::path> folder;
  {
    auto stored = state.folder.lock();
    if (!stored) return fw::make_error(stored.error());
    folder = *stored.value();
  }
  if (!folder) return false;
  const auto bytes = decode_base64_strict(data);
  if (!bytes) return false;
  const auto pieces = safe_name_components(filename);
  if (pieces.empty()) return false;

  const auto written = write_new_file(*folder, pieces, *bytes);
  if (!written) std::fprintf(stderr, "multi-save: %s\n", written.error().c_str());
  return written.ok();
}

fw::Result<void> multi_save_end(fw::App& app, MultiSaveState& state) {
  std::optional<std::filesystem::path> folder;
  {
    auto stored = state.folder.lock();
    if (!stored) return fw::make_error(stored.error());
    folder = std::exchange(*stored.value(), std::nullopt);
  }
  if (auto* opener = app.plugin<fw::OpenerPlugin>(); folder && opener != nullptr)
    (void)opener->open_path(*folder); // the files are saved; a file manager that fails to show them changes nothing
  return {};
}

} // namespace quill
