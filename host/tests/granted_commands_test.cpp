// Every command the capability set grants, called from a page of the asset
// table in the main window with no arguments: each gets a definite answer.
#include "host_app.hpp"

#include <gtest/gtest.h>

#include <set>

namespace quill {
namespace {

// The framework and plug-in commands this framework builds; every other
// granted "plugin:" command answers "Command <name> not found" (the README lists them).
const std::set<std::string> built_plugin_commands = {
    "plugin:app|bundle_type",   "plugin:app|framework_version", "plugin:app|identifier",
    "plugin:app|name",          "plugin:app|version",           "plugin:deep-link|get_current",
    "plugin:event|emit",        "plugin:event|emit_to",         "plugin:event|listen",
    "plugin:event|unlisten",    "plugin:opener|open_url",       "plugin:opener|reveal_item_in_dir",
    "plugin:shell|open",        "plugin:drop|take",
};

TEST(GrantedCommands, EachAnswersAValueOrAnExplicitError) {
  testing::HostApp host;
  const std::string local_page = "quillapp://localhost/index.html";
  std::set<std::string> not_found, expected_not_found;
  for (const auto& command : host.app->context().capabilities.commands()) {
    SCOPED_TRACE(command);
    if (command.starts_with("plugin:") && !built_plugin_commands.contains(command)) expected_not_found.insert(command);
    const auto id = host.backend->send_page_call("main", local_page, host.app->invocation_key(), command,
                                                 nlohmann::json::object());
    ASSERT_TRUE(host.backend->run_until([&] { return host.backend->answer(id).has_value(); })) << "no answer";
    const nlohmann::json reply = *host.backend->answer(id);
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
    if (reply["ok"] == true) continue;
    ASSERT_TRUE(reply["error"].is_string()) << reply.dump();
    const std::string error = reply["error"];
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find("not allowed by ACL"), std::string::npos) << "granted, so it reaches its handler";
    if (error == "Command " + command + " not found") not_found.insert(command);
  }
  EXPECT_EQ(not_found, expected_not_found) << "only the granted commands that are not built answer not found";
}

} // namespace
} // namespace quill
