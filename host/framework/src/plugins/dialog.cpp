/*
 * Turns page commands into native dialogs run by the app's backend. Each dialog is parented to the
 * native handle of the calling window. Text arguments are read leniently: args that are not an
 * object, a missing key or a non-string value all give an empty string. "message" resolves with
 * null once the dialog returns. "ask" and "confirm" add a cancel choice and resolve with the
 * backend's boolean answer. "save" and a folder "open" resolve with the chosen path as a string,
 * or null when the backend returns none.
 */
#include "quill/framework/plugins/dialog.hpp"

#include "../page_scripts.hpp"
#include "quill/framework/app.hpp"
#include "quill/framework/json_read.hpp"

namespace quill::fw {
namespace {

// No window gives a null parent for the backend.
NativeWindow* native_of(const Window* window) { return window ? window->native() : nullptr; }

std::string optional_text(const Invoke& call, const char* key) {
  const auto& args = call.args();
  if (!args.is_object()) return {};
  const auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace

Result<void> DialogPlugin::initialize(App& app) {
  m_app = &app;
  return {};
}

std::vector<std::string> DialogPlugin::page_scripts() const { return {dialog_page_script()}; }

std::optional<std::filesystem::path> DialogPlugin::save_file(const SaveDialogOptions& options, const Window* parent) {
  return m_app->backend().save_dialog(options, native_of(parent));
}

std::optional<std::filesystem::path> DialogPlugin::pick_folder(const FolderDialogOptions& options,
                                                               const Window* parent) {
  return m_app->backend().folder_dialog(options, native_of(parent));
}

bool DialogPlugin::message(const MessageDialogOptions& options, const Window* parent) {
  return m_app->backend().message_dialog(options, native_of(parent));
}

bool DialogPlugin::handle(std::string_view command, Invoke& call) {
  const Window* parent = call.window().get();
  if (command == "message" || command == "ask" || command == "confirm") {
    const bool answer = message({.title = optional_text(call, "title"),
                                 .message = optional_text(call, "message"),
                                 .with_cancel = command != "message"},
                                parent);
    call.responder().resolve(command == "message" ? nlohmann::json() : nlohmann::json(answer));
    return true;
  }
  if (command == "save") {
    const auto path = save_file({.title = optional_text(call, "title"), .default_name = optional_text(call, "defaultPath"), .start_dir = {}},
                                parent);
    call.responder().resolve(path ? nlohmann::json(path->string()) : nlohmann::json());
    return true;
  }
  // Only a JSON true under "directory" picks a folder; any other "open", like any unknown command,
  // returns false so this plugin does not take it.
  if (command == "open" && call.args().is_object() && call.args().value("directory", false) == true) {
    const auto path = pick_folder({.title = optional_text(call, "title"), .start_dir = {}}, parent);
    call.responder().resolve(path ? nlohmann::json(path->string()) : nlohmann::json());
    return true;
  }
  return false;
}

} // namespace quill::fw
