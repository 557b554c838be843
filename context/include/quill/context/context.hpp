#pragma once

#include "quill/framework/context.hpp"
#include "quill/framework/result.hpp"

#include <span>
#include <string_view>

namespace quill::context {

/// The service's web origin that the main window opens (a build setting).
std::string_view web_origin();

/// The permissions of the application's own manifest; each of the program's
/// commands belongs to one.
enum class CommandGroup {
  drag_bridge, // "allow-drag-bridge"
  multi_save,  // "allow-multi-save"
  session,     // the session file: granted to no page
};

/// One of the program's own commands as the capability set sees it.
struct AppCommand {
  std::string_view name;
  CommandGroup group;
};

/// The program's capability set for pages of `origin` (scheme://host[:port]):
/// the bridge groups of `app_commands` and the framework's dropped-file take
/// for local pages and for that host and its sub-domains over the origin's
/// scheme; the framework's default commands for local pages only.
fw::Result<fw::CapabilitySet> build_capability_set(std::string_view origin, std::span<const AppCommand> app_commands);

/// The compiled-in application context, its capability set granting
/// `app_commands` by their groups. Built once, on the context thread.
fw::Result<fw::Context> build_context(std::span<const AppCommand> app_commands);

} // namespace quill::context
