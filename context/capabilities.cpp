#include "quill/context/context.hpp"

#include <array>
#include <string>

namespace quill::context {
namespace {

/// The drag-out and multi-save bridges are granted to the service's pages;
/// which pages may call the session commands is open, so none may.
bool granted_to_pages(CommandGroup group) {
  switch (group) {
  case CommandGroup::drag_bridge:
  case CommandGroup::multi_save: return true;
  case CommandGroup::session: return false;
  }
  return false;
}

struct Module {
  std::string_view name;
  std::initializer_list<std::string_view> commands;
};

// The default sets of the core modules and of the deep-link, opener and shell
// plug-ins. Nothing of the dialog plug-in: no page may open a dialog.
const std::array<Module, 12> local_modules{{
    {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version", "framework_version"}},
    {"deep-link", {"get_current"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
      "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
      "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
      "text"}},
    {"opener", {"open_url", "reveal_item_in_dir"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"resources", {"close"}},
    {"shell", {"open"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"available_monitors", "current_monitor", "cursor_position", "get_all_windows", "inner_position", "inner_size",
      "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
      "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable",
      "is_visible", "monitor_from_point", "outer_position", "outer_size", "primary_monitor", "scale_factor",
      "theme", "title"}},
}};

// The framework's commands that the service's pages may call, granted as the bridges are:
// the page takes the files that another program dropped on its window.
constexpr std::array<std::string_view, 1> page_framework_commands{"plugin:drop|take"};

} // namespace

fw::Result<fw::CapabilitySet> build_capability_set(std::string_view origin, std::span<const AppCommand> app_commands) {
  const auto url = fw::parse_url(origin);
  if (!url || url->host.empty()) return fw::make_error("invalid web origin: " + std::string(origin));
  const std::string authority = url->host + (url->port.empty() ? "" : ":" + url->port);
  auto main_window = fw::GlobPattern::compile("main");
  auto host = fw::UrlPattern::compile(url->scheme + "://" + authority);
  auto subdomains = fw::UrlPattern::compile(url->scheme + "://*." + authority);
  if (!main_window) return fw::make_error(main_window.error());
  if (!host) return fw::make_error(host.error());
  if (!subdomains) return fw::make_error(subdomains.error());

  fw::CapabilitySet set;
  const std::vector<fw::GlobPattern> windows{main_window.value()};
  const auto grant_to_pages = [&](std::string_view command) {
    set.add(std::string(command), {windows, fw::Grant::Local{}});
    set.add(std::string(command), {windows, host.value()});
    set.add(std::string(command), {windows, subdomains.value()});
  };
  for (const AppCommand& command : app_commands)
    if (granted_to_pages(command.group)) grant_to_pages(command.name);
  for (std::string_view command : page_framework_commands) grant_to_pages(command);
  for (const Module& module : local_modules)
    for (std::string_view command : module.commands)
      set.add("plugin:" + std::string(module.name) + "|" + std::string(command), {windows, fw::Grant::Local{}});
  return set;
}

} // namespace quill::context
