#pragma once

#include "quill/context/context.hpp"
#include "quill/framework/invoke.hpp"

#include <span>
#include <string_view>
#include <vector>

namespace quill {

/// Where a command's handler runs.
enum class RunsOn {
  main_thread, // at once, inside the page's call
  task_pool,   // in a task of its own; even its arguments are read there
};

/// One command of the program. `call` reads the command's arguments in
/// order, runs its handler when they all read, and settles the page's call.
struct Command {
  std::string_view name;
  RunsOn runs_on;
  context::CommandGroup group;
  void (*call)(fw::Invoke&);
};

/// Every command of the program: the dispatcher routes from it, the
/// capability set is built from it.
std::span<const Command> command_table();

/// The command named exactly `name` (byte for byte), or null.
const Command* find_command(std::string_view name);

/// The table's names and groups, as the capability set takes them.
std::vector<context::AppCommand> app_commands();

} // namespace quill
