#pragma once

#include "quill/framework/app.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

/// The sign-in link waiting for the main window's page, and whether that page
/// (a loaded document of the web origin) can take one now. Main thread only.
struct LinkInbox {
  std::optional<std::string> pending; // the newest link not yet handed over
  bool page_ready = false;
};

/// The script that calls the page's `desktopAuthCallback` with `link` as a
/// string literal; nothing for a link that is not valid UTF-8.
std::optional<std::string> forwarding_script(std::string_view link);

/// `script` run once the page's document is complete. WebKit can report a load
/// finished while the document is still interactive, before the page's modules ran.
std::string when_complete(std::string_view script);

/// The deep-link event's payload as it is logged: each link without its query
/// and fragment (they carry the session tokens), on one line.
std::string loggable_payload(std::string_view payload);

/// Hands `link` to the main window's page now when it can take it; otherwise
/// keeps it for the next load of a page of the web origin (then handed over
/// once that document is complete).
void forward_link(fw::App& app, std::string link);

/// The main window's load listener: a kept link goes to the first page of the
/// web origin that finishes loading.
void on_main_page_load(fw::App& app, const fw::PageLoadEvent& load);

/// The single-instance callback: a second start's arguments and folder.
void on_second_instance(fw::App& app, std::vector<std::string> args, std::string cwd);

/// The listener of the deep-link event.
void on_deep_link(fw::App& app, const fw::Event& event);

} // namespace quill
