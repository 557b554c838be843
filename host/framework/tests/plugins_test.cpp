/*
 * Tests the opener, shell, deep-link and dialog plugins on the headless back-end. PluginApp::make
 * builds one app with all four plugins, grants three page commands to window "main" for local
 * pages, and sets the shell, deep-link and opener settings. The tests then send commands through
 * TestApp or call the plugins directly, and check both the replies and what the back-end recorded.
 */
#include "quill/framework/plugins/deep_link.hpp"
#include "quill/framework/plugins/dialog.hpp"
#include "quill/framework/plugins/opener.hpp"
#include "quill/framework/plugins/shell.hpp"
#include "test_app.hpp"

#include <gtest/gtest.h>

namespace quill::fw {
namespace {

using testing::local_page;
using testing::main_grant;
using testing::rejected;
using testing::resolved;

TEST(ShellPlugin, OpenCheckAcceptsOnlyWebMailAndPhoneAddresses) {
  struct Case {
    const char* address;
    bool allowed;
  };
  const Case cases[] = {
      {"https://quillorbit.com/help", true}, {"http://a1", true},        {"mailto:hello@quillorbit.com", true},
      {"tel:+15551234", false},              {"tel:5551234", true},      {"https://a", false},
      {"mailto:a", false},                   {"file:///etc/passwd", false}, {"ftp://files.example.com/x", false},
      {"javascript:alert(1)", false},        {" https://leading.space", false}, {"https://-dash.example", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(ShellPlugin::open_allowed(c.address), c.allowed);
  }
}

struct PluginApp {
  testing::TestApp test;
  static PluginApp make(std::vector<std::string> args = {"quillorbit"}) {
    CapabilitySet set;
    // Each grant covers only local pages, so every call below passes local_page as its origin.
    for (const char* command : {"plugin:shell|open", "plugin:opener|open_url", "plugin:deep-link|get_current"})
      set.add(command, main_grant(true));
    Builder builder(BuilderOptions{.args = std::move(args)});
    builder.plugin(std::make_unique<OpenerPlugin>());
    builder.plugin(std::make_unique<ShellPlugin>());
    builder.plugin(std::make_unique<DeepLinkPlugin>());
    builder.plugin(std::make_unique<DialogPlugin>());
    Context context;
    context.config.identifier = "test.quill.plugins";
    // The deep-link plugin reads its desktop schemes from here and the shell plugin reads its
    // "open" switch; the opener scope admits only mail, phone and web addresses.
    context.config.plugins = {{"deep-link", {{"desktop", {{"schemes", {"quillorbit"}}}}}}, {"shell", {{"open", true}}}};
    context.opener_scope = {"mailto:*", "tel:*", "http://*", "https://*"};
    context.capabilities = std::move(set);
    auto backend = std::make_unique<HeadlessBackend>();
    PluginApp out;
    // The raw pointer is taken before ownership of the back-end moves into build.
    out.test.backend = backend.get();
    out.test.app = builder.build(std::move(context), std::move(backend)).value();
    EXPECT_TRUE(out.test.app->create_window({.label = "main", .url = local_page}));
    return out;
  }
};

TEST(OpenerAndShell, OpenOnlyWhatTheirChecksAllow) {
  auto plugins = PluginApp::make();
  auto& test = plugins.test;
  EXPECT_EQ(test.reply(test.call("plugin:opener|open_url", {{"url", "https://quillorbit.com"}}, local_page)),
            resolved(nullptr));
  EXPECT_EQ(test.reply(test.call("plugin:opener|open_url", {{"url", "file:///etc/passwd"}}, local_page)),
            rejected("Not allowed to open url file:///etc/passwd"));
  EXPECT_EQ(test.reply(test.call("plugin:shell|open", {{"path", "mailto:team@quillorbit.com"}}, local_page)),
            resolved(nullptr));
  EXPECT_EQ(test.reply(test.call("plugin:shell|open", {{"path", "file:///bin/sh"}}, local_page))["ok"], false);
  // Refused calls never reach the back-end: only the two allowed addresses were opened, in the
  // order they were called.
  EXPECT_EQ(test.backend->opened_uris(), (std::vector<std::string>{"https://quillorbit.com", "mailto:team@quillorbit.com"}));

  ASSERT_TRUE(test.app->plugin<OpenerPlugin>()->open_path("/home/user/My Stems"));
  // open_path turns the folder into a file URI and percent-encodes the space in it.
  EXPECT_EQ(test.backend->opened_uris().back(), "file:///home/user/My%20Stems");
}

TEST(DeepLink, ALinkOfTheSchemeOnTheCommandLineBecomesTheCurrentLink) {
  auto plugins = PluginApp::make({"quillorbit", "quillorbit://auth/callback#access_token=abc"});
  auto& test = plugins.test;
  EXPECT_EQ(test.reply(test.call("plugin:deep-link|get_current", {}, local_page)),
            resolved(nlohmann::json::array({"quillorbit://auth/callback#access_token=abc"})));

  auto* deep_link = test.app->plugin<DeepLinkPlugin>();
  std::vector<std::string> events;
  test.app->listen(std::string(deep_link_event), [&](const Event& event) { events.push_back(event.payload); });
  // Per these checks, the scheme must match case-sensitively, and only an accepted link is
  // emitted, as a JSON array that holds that link.
  EXPECT_FALSE(deep_link->accept("other://x"));
  EXPECT_FALSE(deep_link->accept("QUILLORBIT://x"));
  EXPECT_TRUE(deep_link->accept("quillorbit://x"));
  EXPECT_EQ(events, std::vector<std::string>{R"(["quillorbit://x"])"});
}

TEST(DeepLink, WithoutALinkThereIsNoCurrentLink) {
  // A file path given as an argument is not a link of the scheme, so get_current resolves to null.
  auto plugins = PluginApp::make({"quillorbit", "/home/user/song.wav"});
  EXPECT_EQ(plugins.test.reply(plugins.test.call("plugin:deep-link|get_current", {}, local_page)), resolved(nullptr));
}

TEST(Dialogs, ComeFromTheBackEndAndBlockForTheAnswer) {
  auto plugins = PluginApp::make();
  auto& test = plugins.test;
  auto* dialogs = test.app->plugin<DialogPlugin>();
  // Answers are queued before the dialogs open: the save dialog gets the path and the folder
  // dialog gets nothing, so pick_folder returns nullopt.
  test.backend->queue_save_answer(std::filesystem::path("/music/vocals_stem.wav"));
  test.backend->queue_folder_answer(std::nullopt);
  const auto window = test.app->get_window("main");
  EXPECT_EQ(dialogs->save_file({.title = "", .default_name = "vocals_stem.wav", .start_dir = {}}, window.get()),
            std::filesystem::path("/music/vocals_stem.wav"));
  EXPECT_EQ(dialogs->pick_folder({.title = "Choose a folder for your stems", .start_dir = {}}, window.get()),
            std::nullopt);
  // The back-end records each dialog; a save dialog's default name is kept as its text.
  ASSERT_EQ(test.backend->dialogs().size(), 2u);
  EXPECT_EQ(test.backend->dialogs()[0].text, "vocals_stem.wav");
  EXPECT_EQ(test.backend->dialogs()[1].title, "Choose a folder for your stems");
}

} // namespace
} // namespace quill::fw
