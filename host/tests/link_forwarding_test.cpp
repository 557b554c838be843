/*
 * Checks how a link from a second start or a deep-link event reaches the main window's page: as a
 * script that calls window.desktopAuthCallback with the link as one JavaScript string literal.
 * Each case uses a fresh HostApp and loads pages with start_load and finish_load. handed_links
 * picks those scripts out of the window's evaluation log, so a test can see what was handed over
 * and when. The cases cover escaping, which arguments count as a link, waiting for a loaded page
 * of the web origin, and logging without tokens.
 */
#include "host_app.hpp"
#include "lib/link_forwarding.hpp"

#include <gtest/gtest.h>

namespace quill {
namespace {

using testing::HostApp;

// The guard makes the call do nothing when the page has not defined the callback.
const std::string call_prefix = "if(window.desktopAuthCallback){window.desktopAuthCallback(";

/// The scripts that handed the page of the main window a link, in order.
std::vector<std::string> handed_links(const HostApp& host) {
  std::vector<std::string> links;
  for (const auto& script : host.backend->window("main")->evaluations)
    if (script.find(call_prefix) != std::string::npos) links.push_back(script);
  return links;
}

// call_for(R"("x")") gives if(window.desktopAuthCallback){window.desktopAuthCallback("x")}.
std::string call_for(const std::string& literal) { return call_prefix + literal + ")}"; }

void load_page(HostApp& host, const std::string& url) {
  host.backend->start_load("main", url);
  host.backend->finish_load("main");
}

TEST(LinkForwarding, TheScriptCarriesTheLinkAsOneStringLiteral) {
  struct Case {
    std::string link;
    std::optional<std::string> script;
  };
  const Case cases[] = {
      {"quillorbit://x", call_for(R"("quillorbit://x")")},
      {"quillorbit://x\"y", call_for(R"("quillorbit://x\"y")")},
      {"quillorbit://a\\b", call_for(R"("quillorbit://a\\b")")},
      {"quillorbit://x\\\");alert(1)}//", call_for(R"("quillorbit://x\\\");alert(1)}//")")},
      {"quillorbit://x\n</script>", call_for(R"("quillorbit://x\n</script>")")},
      {"quillorbit://x\xE2\x80\xA8y", call_for(R"("quillorbit://x\u2028y")")},
      {"quillorbit://\xC3\x28", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(forwarding_script(c.link), c.script);
  }
}

TEST(LinkForwarding, ASecondStartForwardsOnlyAFirstArgumentOfTheScheme) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> handed;
    int focus_requests;
  };
  // Only the argument right after the first is forwarded, and only if it starts with the scheme in
  // lower case followed by "://". A bare path, a flag in front, or another scheme hands nothing.
  // In the last case the invalid UTF-8 still focuses the window but hands no script.
  const Case cases[] = {
      {{"quillorbit", "quillorbit://x"}, {call_for(R"("quillorbit://x")")}, 1},
      {{"quillorbit", "quillorbit://auth-callback#access_token=a&refresh_token=r", "--later"},
       {call_for(R"("quillorbit://auth-callback#access_token=a&refresh_token=r")")}, 1},
      {{"quillorbit"}, {}, 0},
      {{}, {}, 0},
      {{"quillorbit", "QUILLORBIT://x"}, {}, 0},
      {{"quillorbit", "Quillorbit://x"}, {}, 0},
      {{"quillorbit", "other://x"}, {}, 0},
      {{"quillorbit", "quillorbit:x"}, {}, 0},
      {{"quillorbit", "/home/user/song.wav"}, {}, 0},
      {{"quillorbit", "--flag", "quillorbit://x"}, {}, 0},
      {{"quillorbit", "quillorbit://x\xFF"}, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    HostApp host;
    load_page(host, std::string(context::web_origin()) + "/");
    on_second_instance(*host.app, c.args, "/somewhere");
    EXPECT_EQ(handed_links(host), c.handed);
    EXPECT_EQ(host.backend->window("main")->focus_requests, c.focus_requests);
  }
}

TEST(LinkForwarding, ALinkWaitsForALoadedPageOfTheWebOriginAndIsHandedOverOnce) {
  const std::string origin(context::web_origin());
  const std::string link = "quillorbit://x";
  // A kept link is handed over once, when the loaded document is complete.
  const std::vector<std::string> once{when_complete(call_for(R"("quillorbit://x")"))};

  HostApp loading;
  loading.backend->start_load("main", origin + "/");
  on_second_instance(*loading.app, {"quillorbit", link}, "");
  EXPECT_EQ(handed_links(loading), std::vector<std::string>{}) << "the page is still loading";
  loading.backend->finish_load("main");
  EXPECT_EQ(handed_links(loading), once);
  load_page(loading, origin + "/");
  EXPECT_EQ(handed_links(loading), once) << "a reload gets nothing again";

  HostApp elsewhere;
  load_page(elsewhere, "https://evil.example/");
  on_second_instance(*elsewhere.app, {"quillorbit", link}, "");
  // This URL starts with the origin's text but names another host, so the link is not handed over.
  load_page(elsewhere, origin + ".evil.example/");
  EXPECT_EQ(handed_links(elsewhere), std::vector<std::string>{}) << "another origin never sees the tokens";
  // A query and a fragment on a page of the origin do not matter.
  load_page(elsewhere, origin + "/index.html?x#y");
  EXPECT_EQ(handed_links(elsewhere), once);

  HostApp replaced;
  on_second_instance(*replaced.app, {"quillorbit", "quillorbit://old"}, "");
  on_second_instance(*replaced.app, {"quillorbit", link}, "");
  load_page(replaced, origin + "/");
  // Only the newer of the two links is kept.
  EXPECT_EQ(handed_links(replaced), once) << "the newest link is the one kept";

  HostApp closed;
  load_page(closed, origin + "/");
  closed.backend->close_window("main");
  on_second_instance(*closed.app, {"quillorbit", link}, "");
  // With no main window the link stays pending in LinkInbox.
  EXPECT_EQ(closed.app->state<LinkInbox>().pending, link) << "no main window: nothing to hand it to";
}

TEST(LinkForwarding, DeepLinkEventsLogWithoutTokensAndForwardTheFirstLink) {
  struct Case {
    std::string payload;
    std::string line;
    std::vector<std::string> handed;
  };
  // The log line drops each link's query and fragment, even inside nested values, and cuts
  // non-JSON text at '#'. Only the first link of an array is handed over; other shapes hand
  // nothing.
  const Case cases[] = {
      {R"(["quillorbit://auth-callback?code=c#access_token=secret&refresh_token=r","quillorbit://b"])",
       "Received deep link: [\"quillorbit://auth-callback\",\"quillorbit://b\"]\n",
       {call_for(R"("quillorbit://auth-callback?code=c#access_token=secret&refresh_token=r")")}},
      {"[]", "Received deep link: []\n", {}},
      {R"("x")", "Received deep link: \"x\"\n", {}},
      {"{}", "Received deep link: {}\n", {}},
      {R"({"a":["quillorbit://y#access_token=secret"],"n":1})", "Received deep link: {\"a\":[\"quillorbit://y\"],\"n\":1}\n", {}},
      {"not json #access_token=secret\n", "Received deep link: \"not json \"\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    HostApp host;
    load_page(host, std::string(context::web_origin()) + "/");
    ::testing::internal::CaptureStdout();
    on_deep_link(*host.app, fw::Event{"deep-link://new-url", c.payload});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line);
    EXPECT_EQ(handed_links(host), c.handed);
    // A deep-link event never asks for focus, unlike a second start.
    EXPECT_EQ(host.backend->window("main")->focus_requests, 0);
  }
}

} // namespace
} // namespace quill
