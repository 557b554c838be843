#include "lib/on_download.hpp"

#include "lib/utf8.hpp"
#include "quill/framework/plugins/dialog.hpp"

namespace quill {

std::string proposed_download_name(const std::filesystem::path& destination) {
  std::string name = destination.filename().string();
  if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) return "stem.wav";
  return name;
}

bool on_download(fw::App& app, fw::DownloadEvent& event) {
  if (event.kind == fw::DownloadEvent::Kind::finished) return true;
  auto* dialogs = app.plugin<fw::DialogPlugin>();
  if (dialogs == nullptr) return false; // never save where the user was not asked
  const auto chosen = dialogs->save_file(
      {.default_name = proposed_download_name(event.destination), .start_dir = app.backend().download_dir()},
      app.get_window("main").get());
  if (!chosen) return false;
  event.destination = *chosen;
  // The dialog asks before it returns a file that exists: that answer was a "replace".
  std::error_code error;
  event.allow_overwrite = std::filesystem::exists(*chosen, error);
  return true;
}

} // namespace quill
