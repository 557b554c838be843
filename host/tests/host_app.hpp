/*
 * Builds an App over a headless back-end, with the managed state, the command dispatcher and four
 * plugins, then runs setup to open the main window. Tests drive pages and windows through backend
 * and read the program's state through app. call sends a page call from the service page with the
 * real invocation key and waits for the answer. resolved and rejected build the two answer shapes
 * that tests compare against.
 */
#pragma once

#include "dragbridge/drag_state.hpp"
#include "lib/command_table.hpp"
#include "lib/dispatch.hpp"
#include "lib/link_forwarding.hpp"
#include "lib/setup.hpp"
#include "multisave/multi_save_state.hpp"
#include "quill/context/context.hpp"
#include "quill/framework/headless.backend.hpp"
#include "quill/framework/plugins/deep_link.hpp"
#include "quill/framework/plugins/dialog.hpp"
#include "quill/framework/plugins/opener.hpp"
#include "quill/framework/plugins/shell.hpp"

#include <gtest/gtest.h>

namespace quill::testing {

/// The program's state and dispatcher on the headless back-end, with the main
/// window opened by the real setup routine.
struct HostApp {
  fw::HeadlessBackend* backend = nullptr;
  std::unique_ptr<fw::App> app;

  HostApp() {
    fw::Builder builder;
    builder.manage<DragState>();
    builder.manage<MultiSaveState>();
    builder.manage<LinkInbox>();
    builder.invoke_handler(dispatch_command);
    builder.plugin(std::make_unique<fw::OpenerPlugin>());
    builder.plugin(std::make_unique<fw::DialogPlugin>());
    builder.plugin(std::make_unique<fw::ShellPlugin>());
    builder.plugin(std::make_unique<fw::DeepLinkPlugin>());
    auto headless = std::make_unique<fw::HeadlessBackend>();
    // The raw pointer is taken before ownership moves into app and stays valid only while app
    // lives.
    backend = headless.get();
    // value() throws if the context or the build fails, so a broken build fails the construction.
    app = builder.build(context::build_context(app_commands()).value(), std::move(headless)).value();
    const auto opened = setup(*app);
    // A failed setup is reported without aborting, so the test still runs and fails on its own
    // checks.
    EXPECT_TRUE(opened) << (opened ? "" : opened.error());
  }

  static std::string page() { return std::string(context::web_origin()) + "/index.html"; }

  /// A page call through the whole path: key, capability set, dispatcher.
  nlohmann::json call(const std::string& command, const nlohmann::json& args = nlohmann::json::object()) {
    const auto id = backend->send_page_call("main", page(), app->invocation_key(), command, args);
    backend->run_until([&] { return backend->answer(id).has_value(); });
    // "<no answer>" turns a call that is never answered into a failing comparison.
    return backend->answer(id).value_or("<no answer>");
  }
};

inline nlohmann::json resolved(const nlohmann::json& value) { return {{"ok", true}, {"value", value}}; }
inline nlohmann::json rejected(const std::string& text) { return {{"ok", false}, {"error", text}}; }

} // namespace quill::testing
