/*
 * Builds the table of page commands. Each entry joins a name, the thread it runs on, its group and
 * a function that reads the call's arguments and then runs a handler. read_then_handle is
 * instantiated once per reader and handler pair, so the table is a constexpr array of plain
 * function pointers. The run_ handlers take the task runtime, the calling window and the DragState
 * or MultiSaveState from the call. answer then turns each result into a resolve or a reject.
 * find_command looks an entry up by name, and app_commands lists every name with its group.
 */
#include "lib/command_table.hpp"

#include "dragbridge/drag_commands.hpp"
#include "lib/answers.hpp"
#include "lib/auth_session.hpp"
#include "multisave/multi_save_commands.hpp"
#include "quill/framework/json_read.hpp"

#include <array>
#include <tuple>

namespace quill {
namespace {

using context::CommandGroup;
using fw::ArgKey;

// Argument readers: the keys of the page's object, in the order they are read.

auto read_no_args(const fw::Invoke& call) { return fw::read_args(call); }

auto read_stems_token(const fw::Invoke& call) {
  // The keys are read in the order of the handler's parameters after the Invoke, because the
  // values are passed on positionally.
  return fw::read_args(call, ArgKey{"stems", read_stems}, ArgKey{"token", fw::read_string});
}

auto read_key_name_b64(const fw::Invoke& call) {
  return fw::read_args(call, ArgKey{"key", fw::read_string}, ArgKey{"name", fw::read_string},
                       ArgKey{"b64", fw::read_string});
}

auto read_stems_only(const fw::Invoke& call) { return fw::read_args(call, ArgKey{"stems", read_stems}); }

auto read_filename_data(const fw::Invoke& call) {
  return fw::read_args(call, ArgKey{"filename", fw::read_string}, ArgKey{"data", fw::read_string});
}

auto read_data(const fw::Invoke& call) { return fw::read_args(call, ArgKey{"data", fw::read_string}); }

// Handlers: the framework's values (application, calling window, state)
// joined to the arguments read.

fw::Result<void> run_drag_prefetch(fw::Invoke& call, std::vector<Stem> stems, std::string token) {
  return drag_prefetch(call.app().tasks(), call.window(), call.app().state<DragState>(), std::move(stems),
                       std::move(token));
}

fw::Result<void> run_drag_cache_wav(fw::Invoke& call, std::string key, std::string name, std::string b64) {
  return drag_cache_wav(call.app().tasks(), call.window(), call.app().state<DragState>(), std::move(key),
                        std::move(name), std::move(b64));
}

fw::Result<void> run_drag_arm(fw::Invoke& call, std::vector<Stem> stems) {
  return drag_arm(call.app(), call.window(), call.app().state<DragState>(), std::move(stems));
}

// drag_disarm reads no arguments and always resolves null.
fw::Result<void> run_drag_disarm(fw::Invoke&) { return {}; }

fw::Result<bool> run_multi_save_begin(fw::Invoke& call) {
  return multi_save_begin(call.app(), call.app().state<MultiSaveState>());
}

fw::Result<bool> run_multi_save_file(fw::Invoke& call, std::string filename, std::string data) {
  return multi_save_file(call.app().state<MultiSaveState>(), std::move(filename), std::move(data));
}

fw::Result<void> run_multi_save_end(fw::Invoke& call) {
  return multi_save_end(call.app(), call.app().state<MultiSaveState>());
}

fw::Result<void> run_auth_session_save(fw::Invoke& call, std::string data) {
  return auth_session_save(call.app(), std::move(data));
}

fw::Result<std::optional<std::string>> run_auth_session_load(fw::Invoke& call) { return auth_session_load(call.app()); }

fw::Result<void> run_auth_session_clear(fw::Invoke& call) { return auth_session_clear(call.app()); }

/// Reads the arguments; the first that cannot be read rejects the call and
/// the handler does not run. Otherwise the handler's result settles the call.
template <auto read, auto handle>
void read_then_handle(fw::Invoke& call) {
  auto args = read(call);
  // The first unreadable argument rejects the call, and the handler never runs.
  if (!args) return call.responder().reject(args.error());
  // std::apply spreads the tuple of read values into the handler's parameters in key order.
  // Example: drag_prefetch's (stems, token) becomes run_drag_prefetch(call, stems, token). The
  // values are moved because args ends with this call.
  answer(call.responder(), std::apply([&call](auto&... values) { return handle(call, std::move(values)...); },
                                      args.value()));
}

template <auto read, auto handle>
constexpr Command command(std::string_view name, RunsOn runs_on, CommandGroup group) {
  // The reader and handler are template arguments, so each command gets its own function with no
  // captured state.
  return Command{name, runs_on, group, &read_then_handle<read, handle>};
}

constexpr RunsOn main_thread = RunsOn::main_thread;
constexpr RunsOn task_pool = RunsOn::task_pool;

// drag_prefetch and drag_cache_wav run on the task pool because they wait on blocking file and
// network work. All the others run on the main thread, and every name appears exactly once.
constexpr std::array commands{
    command<read_stems_token, run_drag_prefetch>("drag_prefetch", task_pool, CommandGroup::drag_bridge),
    command<read_key_name_b64, run_drag_cache_wav>("drag_cache_wav", task_pool, CommandGroup::drag_bridge),
    command<read_stems_only, run_drag_arm>("drag_arm", main_thread, CommandGroup::drag_bridge),
    command<read_no_args, run_drag_disarm>("drag_disarm", main_thread, CommandGroup::drag_bridge),
    command<read_no_args, run_multi_save_begin>("multi_save_begin", main_thread, CommandGroup::multi_save),
    command<read_filename_data, run_multi_save_file>("multi_save_file", main_thread, CommandGroup::multi_save),
    command<read_no_args, run_multi_save_end>("multi_save_end", main_thread, CommandGroup::multi_save),
    command<read_data, run_auth_session_save>("auth_session_save", main_thread, CommandGroup::session),
    command<read_no_args, run_auth_session_load>("auth_session_load", main_thread, CommandGroup::session),
    command<read_no_args, run_auth_session_clear>("auth_session_clear", main_thread, CommandGroup::session),
};

} // namespace

std::span<const Command> command_table() { return commands; }

const Command* find_command(std::string_view name) {
  // Linear scan in table order; an unknown name gives null.
  for (const Command& entry : commands)
    if (entry.name == name) return &entry;
  return nullptr;
}

std::vector<context::AppCommand> app_commands() {
  std::vector<context::AppCommand> out;
  // One entry per command, in table order.
  for (const Command& entry : commands) out.push_back({entry.name, entry.group});
  return out;
}

} // namespace quill
