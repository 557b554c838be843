#include "lib/dispatch.hpp"

#include "lib/command_table.hpp"

namespace quill {

bool dispatch_command(fw::Invoke& call) {
  const Command* command = find_command(call.command());
  if (command == nullptr) return false;
  if (command->runs_on == RunsOn::main_thread) {
    command->call(call);
  } else {
    // The call moves into the task unread: its arguments (a large Base64
    // text among them) are read off the main thread.
    fw::App& app = call.app();
    app.tasks().spawn([call = std::move(call), run = command->call]() mutable { run(call); });
  }
  return true;
}

std::shared_ptr<fw::Window> get_main_window(const fw::App& app) {
  auto window = app.get_window("main");
  return window && window->is_open() ? window : nullptr;
}

} // namespace quill
