/*
 * Drives the framework through TestApp's fake back end: page messages are sent as if from a given
 * window and page address, queued main-thread work is run explicitly, and the answer each page
 * call got is read back. The tests cover the invocation-key check, the capability check and
 * routing to the handler and plugins, argument error texts, answers from other threads, startup
 * scripts, events, the app scheme and a failing setup hook.
 */
#include "quill/framework/bridge_protocol.hpp"
#include "quill/framework/json_read.hpp"
#include "test_app.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace quill::fw {
namespace {

using testing::local_page;
using testing::main_grant;
using testing::rejected;
using testing::remote_page;
using testing::resolved;
using testing::TestApp;

// Managed app state whose count shows how many calls actually reached the handler.
struct Counter {
  int calls = 0;
};

// Reached by commands of the form plugin:test|name; it answers only ping and returns false for the
// rest.
class PingPlugin final : public Plugin {
public:
  std::string_view name() const override { return "test"; }
  bool handle(std::string_view command, Invoke& call) override {
    if (command != "ping") return false;
    call.responder().resolve("pong");
    return true;
  }
};

// The program's handler for these tests: "count" counts in its state,
// "later" answers from a task, "boom" fails like a bug, "read" reads `value`.
bool test_handler(Invoke& call) {
  if (call.command() == "count") {
    call.responder().resolve(++call.app().state<Counter>().calls);
  } else if (call.command() == "later") {
    // The task copies call, so its responder stays usable after the handler returns and the answer
    // comes from the task's own thread.
    call.app().tasks().spawn([call]() { call.responder().resolve("from a task"); });
  } else if (call.command() == "boom") {
    throw std::logic_error("handler bug");
  } else if (call.command() == "read") {
    auto value = call.arg("value", read_string);
    if (value)
      call.responder().resolve(value.value());
    else
      call.responder().reject(value.error());
  } else {
    // Returning false makes the app report the command as not found, as the granted_unknown case
    // shows.
    return false;
  }
  return true;
}

CapabilitySet test_capabilities() {
  CapabilitySet set;
  // Commands granted with main_grant(false) are answered for remote_page and those with
  // main_grant(true) for local_page, as the routing cases show; granted_unknown and
  // plugin:missing|x are granted but have no handler, so they reach the not-found path past the
  // ACL.
  for (const char* command : {"count", "later", "boom", "read", "granted_unknown"}) set.add(command, main_grant(false));
  for (const char* command : {"plugin:app|version", "plugin:app|nope", "plugin:test|ping", "plugin:missing|x"})
    set.add(command, main_grant(true));
  return set;
}

TestApp make_app() {
  Builder builder;
  builder.manage<Counter>();
  builder.invoke_handler(test_handler);
  builder.plugin(std::make_unique<PingPlugin>());
  return TestApp::make(test_capabilities(), std::move(builder));
}

TEST(CommandPath, CallWithAnotherInvocationKeyIsDroppedWithOneLine) {
  auto test = make_app();
  ::testing::internal::CaptureStderr();
  // The first call carries a well-formed but wrong key, the second an empty key and a command
  // holding a newline; both are logged.
  const auto call = test.backend->send_page_call("main", remote_page, std::string(64, '0'), "count", {});
  const auto guessed = test.backend->send_page_call("main", remote_page, "", "count\nforged line", {});
  const std::string output = ::testing::internal::GetCapturedStderr();
  // Sent after the capture ends, so their log output is not counted below; messages that are not a
  // JSON object are dropped as well.
  const auto not_json = test.backend->send_page_message("main", remote_page, "{\"key\": ");
  const auto not_object = test.backend->send_page_message("main", remote_page, "[1, 2]");
  test.backend->run_pending();

  // Dropped calls are never answered: the page's promise stays pending.
  for (auto dropped : {call, guessed, not_json, not_object}) EXPECT_FALSE(test.backend->answer(dropped));
  // One line per dropped call: the newline inside the second command must not start a log line of
  // its own.
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 2);
  EXPECT_NE(output.find("invalid invocation key"), std::string::npos);
  // The log names the fault but never prints the real key.
  EXPECT_EQ(output.find(test.app->invocation_key()), std::string::npos);
  EXPECT_EQ(test.app->state<Counter>().calls, 0);
  EXPECT_GE(test.app->invocation_key().size(), 32u); // at least 128 bits in hex
}

TEST(CommandPath, ChecksTheCapabilitySetThenRoutes) {
  auto test = make_app();
  struct Case {
    const char* command;
    const char* page;
    nlohmann::json reply;
  };
  // A granted call, then the same command from another scheme or host, a differently cased name,
  // an ungranted unknown command, a granted one with no handler, and plugin commands granted only
  // to the local page. The ungranted unknown command reads not allowed rather than not found, so
  // the ACL is checked before routing.
  const Case cases[] = {
      {"count", remote_page, resolved(1)},
      {"count", "http://app.example.com/index.html", rejected("Command count not allowed by ACL")},
      {"count", "https://other.example.com/", rejected("Command count not allowed by ACL")},
      {"Count", remote_page, rejected("Command Count not allowed by ACL")},
      {"nobody_defines_this", remote_page, rejected("Command nobody_defines_this not allowed by ACL")},
      {"granted_unknown", remote_page, rejected("Command granted_unknown not found")},
      {"plugin:app|version", local_page, resolved("1.2.3")},
      {"plugin:app|version", remote_page, rejected("Command plugin:app|version not allowed by ACL")},
      {"plugin:app|nope", local_page, rejected("Command plugin:app|nope not found")},
      {"plugin:test|ping", local_page, resolved("pong")},
      {"plugin:missing|x", local_page, rejected("Command plugin:missing|x not found")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " from " + c.page);
    EXPECT_EQ(test.reply(test.call(c.command, nlohmann::json::object(), c.page)), c.reply);
  }
  EXPECT_EQ(test.app->state<Counter>().calls, 1); // refused calls never reached the handler
}

TEST(CommandPath, WindowLabelMustBeGranted) {
  auto test = make_app();
  ASSERT_TRUE(test.app->create_window({.label = "other", .url = remote_page}));
  // The grants name only the main window, so the same command from the window labelled other is
  // refused.
  EXPECT_EQ(test.reply(test.call("count", {}, remote_page, "other")), rejected("Command count not allowed by ACL"));
  EXPECT_EQ(test.reply(test.call("count", {}, remote_page, "main")), resolved(1));
}

TEST(CommandPath, HandlerBugBecomesARejectionAndAReport) {
  auto test = make_app();
  ::testing::internal::CaptureStderr();
  // The thrown logic_error is caught: the page gets a rejection prefixed with the command name,
  // and the message also goes to stderr.
  const auto reply = test.reply(test.call("boom"));
  const std::string output = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(reply, rejected("command boom failed: handler bug"));
  EXPECT_NE(output.find("handler bug"), std::string::npos);
}

TEST(CommandPath, AnswerFromATaskHopsToTheMainThread) {
  auto test = make_app();
  const auto call = test.call("later");
  // The task settles on its own thread; the page sees it only once the main thread runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(test.backend->answer(call));
  EXPECT_EQ(test.reply(call), resolved("from a task"));
}

TEST(CommandPath, AnswerForAClosedWindowIsDropped) {
  auto test = make_app();
  const auto call = test.call("later");
  // The window closes while the task is still running, so its later answer has no open window to
  // reach.
  test.backend->close_window("main");
  // A predicate that never holds runs the loop for the full 100 ms, long enough for the task to
  // answer.
  test.backend->run_until([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_FALSE(test.backend->answer(call));
  EXPECT_EQ(test.app->get_window("main"), nullptr);
}

TEST(CommandPath, ArgumentErrorsNameKeyCommandAndCause) {
  auto test = make_app();
  const auto key = test.app->invocation_key();
  struct Case {
    std::string message;
    nlohmann::json reply;
  };
  const Case cases[] = {
      {make_page_message(key, "read", {{"value", "x"}}), resolved("x")},
      {make_page_message(key, "read", nlohmann::json::object()),
       rejected("invalid args `value` for command `read`: command read missing required key value")},
      {make_page_message(key, "read", {{"value", nullptr}}),
       rejected("invalid args `value` for command `read`: invalid type: null, expected a string")},
      {make_page_message(key, "read", {{"value", 7}}),
       rejected("invalid args `value` for command `read`: invalid type: integer `7`, expected a string")},
      {nlohmann::json{{"key", key}, {"cmd", "read"}, {"bytes", {1, 2, 3}}}.dump(),
       rejected("invalid args `value` for command `read`: command read expected a value for key value but the IPC "
                "call used a bytes payload")},
      // A broken string's lone surrogate, as the page's JSON writer escapes it.
      {R"({"key": ")" + key + R"(", "cmd": "read", "args": {"value": "a\ud800b"}})",
       rejected("invalid args `value` for command `read`: lone surrogate in hex escape")},
      {R"({"key": ")" + key + R"(", "cmd": "read", "args": {"value": "\udc00", "other": 1}})",
       rejected("invalid args `value` for command `read`: lone surrogate in hex escape")},
      {R"({"key": ")" + key + R"(", "cmd": "read", "args": {"value": "\ud83c\ud83c\udfb5"}})",
       rejected("invalid args `value` for command `read`: lone surrogate in hex escape")},
      {R"({"key": ")" + key + R"(", "cmd": "read", "args": {"value": "\ud83c\udfb5", "other": "\ud800"}})",
       resolved("\U0001F3B5")},
      {R"({"key": ")" + key + R"(", "cmd": "read", "args": {"value": "\\ud800"}})", resolved("\\ud800")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(test.reply(test.backend->send_page_message("main", remote_page, c.message)), c.reply);
  }
}

TEST(Windows, StartupScriptsAreTheBridgeThenPluginsThenTheWindowsOwn) {
  auto test = make_app();
  // The window brings two startup scripts of its own, which must end up last and in their given
  // order.
  ASSERT_TRUE(test.app->create_window({.label = "second", .url = remote_page, .startup_scripts = {"one()", "two()"}}));
  const auto& scripts = test.backend->window("second")->options.startup_scripts;
  ASSERT_GE(scripts.size(), 3u);
  // The first script is the bridge, which mentions __QUILL_INTERNALS__ and carries the invocation
  // key.
  EXPECT_NE(scripts.front().find("__QUILL_INTERNALS__"), std::string::npos);
  EXPECT_NE(scripts.front().find(test.app->invocation_key()), std::string::npos);
  EXPECT_EQ(scripts[scripts.size() - 2], "one()");
  EXPECT_EQ(scripts.back(), "two()");
  EXPECT_FALSE(test.app->create_window({.label = "second"})) << "labels are unique";
}

TEST(Windows, EvalFromAnyThreadRunsOnTheMainThread) {
  auto test = make_app();
  auto window = test.app->get_window("main");
  // The thread is joined before the main-thread call, yet its script runs second: from another
  // thread eval only posts, while on the main thread it evaluates at once.
  std::thread([window] { window->eval("fromTask()"); }).join();
  window->eval("fromMain()");
  const auto& evaluations = test.backend->window("main")->evaluations;
  EXPECT_EQ(evaluations, std::vector<std::string>{"fromMain()"});
  test.backend->run_pending();
  EXPECT_EQ(evaluations, (std::vector<std::string>{"fromMain()", "fromTask()"}));
}

TEST(Events, EmittedFromAnyThreadReachListenersOnTheMainThread) {
  auto test = make_app();
  std::vector<std::string> seen;
  const auto id = test.app->listen("deep-link://new-url", [&](const Event& event) { seen.push_back(event.payload); });
  test.app->listen("other", [&](const Event&) { seen.push_back("wrong"); });
  // Emitting from another thread only queues the delivery; nothing is seen until run_pending.
  std::thread([&] { test.app->emit("deep-link://new-url", R"(["quillorbit://a"])"); }).join();
  EXPECT_TRUE(seen.empty());
  test.backend->run_pending();
  // After unlisten the later emit reaches no one, and the other event's listener never fires, so
  // seen holds one payload.
  test.app->unlisten(id);
  test.app->emit("deep-link://new-url", "[]");
  EXPECT_EQ(seen, std::vector<std::string>{R"(["quillorbit://a"])"});
}

TEST(AppScheme, AnswersFromTheAssetTableWithExplicitOutcomes) {
  auto test = make_app();
  struct Case {
    const char* uri;
    AssetResponse::Outcome outcome;
    int status;
  };
  // Well-formed quillapp addresses whose key is absent give not_found and 404, while a bad escape
  // or another scheme gives invalid and 400; the unescaped traversal resolves to /etc/passwd as it
  // is read and is simply not found.
  const Case cases[] = {
      {"quillapp://localhost/index.html", AssetResponse::Outcome::not_found, 404},
      {"quillapp://localhost/", AssetResponse::Outcome::not_found, 404},
      // Dot segments are applied as the address is read; escaped ones stay in the key and are refused.
      {"quillapp://localhost/a/../../etc/passwd", AssetResponse::Outcome::not_found, 404},
      {"quillapp://localhost/a/..%2F..%2Fetc/passwd", AssetResponse::Outcome::invalid, 400},
      {"quillapp://localhost/bad%zzescape", AssetResponse::Outcome::invalid, 400},
      {"https://localhost/index.html", AssetResponse::Outcome::invalid, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    const auto response = test.backend->request_scheme("quillapp", c.uri);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->outcome, c.outcome);
    EXPECT_EQ(response->status, c.status);
  }
}

TEST(AppScheme, ServesAFoundAssetWithItsType) {
  struct OneFile final : AssetTable {
    std::optional<std::string> get(std::string_view key) const override {
      return key == "/index.html" ? std::optional<std::string>("<!doctype html>") : std::nullopt;
    }
    std::vector<std::string> keys() const override { return {"/index.html"}; }
  };
  // The root address is served from the /index.html entry, and that key yields text/html.
  const auto response = serve_asset(OneFile{}, "quillapp", "quillapp://localhost/");
  EXPECT_EQ(response.outcome, AssetResponse::Outcome::found);
  EXPECT_EQ(response.mime_type, "text/html");
  EXPECT_EQ(response.body, "<!doctype html>");
}

TEST(Run, SetupFailureStopsTheLoopWithTheFixedText) {
  Builder builder;
  // The hook's error text is wrapped in two prefixes before run returns it.
  builder.setup([](App&) -> Result<void> { return make_error("window build failed"); });
  auto test = TestApp::make(CapabilitySet{}, std::move(builder));
  const auto result = test.app->run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to setup app: error encountered during setup hook: window build failed");
}

} // namespace
} // namespace quill::fw
