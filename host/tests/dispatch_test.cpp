#include "host_app.hpp"
#include "lib/answers.hpp"
#include "lib/command_table.hpp"

#include <gtest/gtest.h>

#include <mutex>

namespace quill {
namespace {

using testing::HostApp;
using testing::rejected;
using testing::resolved;

/// Calls the dispatcher directly (past the capability set) and waits for the answer.
struct Dispatched {
  bool known = false;
  std::optional<nlohmann::json> reply;
};

Dispatched dispatch(HostApp& host, const std::string& command, const nlohmann::json& args) {
  auto shared = std::make_shared<std::pair<std::mutex, std::optional<std::string>>>();
  fw::Responder responder([shared](std::string reply) {
    std::lock_guard lock(shared->first);
    shared->second = std::move(reply);
  });
  fw::Invoke call(*host.app, host.app->get_window("main"), command, args, std::nullopt, responder);
  Dispatched out;
  out.known = dispatch_command(call);
  const auto answered = [&] {
    std::lock_guard lock(shared->first);
    return shared->second.has_value();
  };
  host.backend->run_until(answered, std::chrono::seconds(out.known ? 5 : 0));
  std::lock_guard lock(shared->first);
  if (shared->second) out.reply = nlohmann::json::parse(*shared->second);
  return out;
}

TEST(Dispatch, ReadsArgumentsInOrderWithTheErrorTexts) {
  HostApp host;
  struct Case {
    const char* command;
    const char* args;
    std::string error;
  };
  const Case cases[] = {
      {"multi_save_file", R"({"data": "AAAA"})",
       "invalid args `filename` for command `multi_save_file`: command multi_save_file missing required key filename"},
      {"multi_save_file", R"({})",
       "invalid args `filename` for command `multi_save_file`: command multi_save_file missing required key filename"},
      {"multi_save_file", R"({"filename": "a.wav", "data": 12})",
       "invalid args `data` for command `multi_save_file`: invalid type: integer `12`, expected a string"},
      {"drag_prefetch", R"({"stems": [], "token": null})",
       "invalid args `token` for command `drag_prefetch`: invalid type: null, expected a string"},
      {"drag_prefetch", R"({"token": "t"})",
       "invalid args `stems` for command `drag_prefetch`: command drag_prefetch missing required key stems"},
      {"drag_cache_wav", R"({"key": "k", "name": "n"})",
       "invalid args `b64` for command `drag_cache_wav`: command drag_cache_wav missing required key b64"},
      {"drag_arm", R"({"stems": {"url": "u"}})",
       "invalid args `stems` for command `drag_arm`: invalid type: map, expected a sequence"},
      {"drag_arm", R"({"stems": [["vocals.wav"]]})",
       "invalid args `stems` for command `drag_arm`: invalid length 1, expected struct Stem with 2 elements"},
      {"auth_session_save", R"({"data": false})",
       "invalid args `data` for command `auth_session_save`: invalid type: boolean `false`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    const auto out = dispatch(host, c.command, nlohmann::json::parse(c.args));
    EXPECT_TRUE(out.known);
    EXPECT_EQ(out.reply, rejected(c.error));
  }
}

TEST(Dispatch, KnowsExactlyTheTableNames) {
  HostApp host;
  for (const Command& command : command_table()) {
    const std::string name(command.name);
    SCOPED_TRACE(name);
    const auto out = dispatch(host, name, nlohmann::json::object());
    EXPECT_TRUE(out.known);
    EXPECT_TRUE(out.reply.has_value()) << "every known command is answered";
  }
  for (const char* name : {"Drag_Disarm", "drag_disarm ", "drag_dis", "drag_disarmed", "", "plugin:drag_disarm"}) {
    SCOPED_TRACE(name);
    const auto out = dispatch(host, name, nlohmann::json::object());
    EXPECT_FALSE(out.known);
    EXPECT_FALSE(out.reply.has_value()) << "an unknown name leaves the call unsettled";
  }
}

TEST(Dispatch, DisarmResolvesNullWhateverItsArguments) {
  HostApp host;
  struct Case {
    const char* command;
    const char* args;
    nlohmann::json reply;
  };
  const Case cases[] = {
      {"drag_disarm", R"({})", resolved(nullptr)},
      {"drag_disarm", R"({"anything": [1, 2]})", resolved(nullptr)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    EXPECT_EQ(dispatch(host, c.command, nlohmann::json::parse(c.args)).reply, c.reply);
  }
}

TEST(Dispatch, PageCallsPassTheCapabilitySetFirst) {
  HostApp host;
  EXPECT_EQ(host.call("drag_disarm"), resolved(nullptr));
  EXPECT_EQ(host.call("Drag_Disarm"), rejected("Command Drag_Disarm not allowed by ACL"));
  EXPECT_EQ(host.call("auth_session_load"), rejected("Command auth_session_load not allowed by ACL"));
  EXPECT_EQ(host.call("plugin:dialog|confirm", {{"message", "Sure?"}}),
            rejected("Command plugin:dialog|confirm not allowed by ACL"));
  EXPECT_EQ(host.call("multi_save_file", {{"data", "AAAA"}}),
            rejected("invalid args `filename` for command `multi_save_file`: command multi_save_file missing "
                     "required key filename"));
}

TEST(Dispatch, AsyncCommandsRunInTasksAndAllAnswer) {
  HostApp host;
  std::vector<std::uint64_t> calls;
  for (int i = 0; i < 2; ++i)
    calls.push_back(host.backend->send_page_call("main", HostApp::page(), host.app->invocation_key(), "drag_prefetch",
                                                 {{"stems", nlohmann::json::array()}, {"token", std::to_string(i)}}));
  ASSERT_TRUE(host.backend->run_until([&] { return host.backend->answers().size() == 2; }));
  for (auto id : calls) EXPECT_EQ(host.backend->answer(id), resolved(nullptr));
}

TEST(Answers, ConvertHandlerResultsForThePage) {
  std::vector<nlohmann::json> replies;
  auto responder = [&] {
    return fw::Responder([&](std::string reply) { replies.push_back(nlohmann::json::parse(reply)); });
  };
  answer_nothing(responder());
  answer(responder(), true);
  answer(responder(), false);
  answer(responder(), std::optional<std::string>("session text"));
  answer(responder(), std::optional<std::string>());
  answer(responder(), fw::Result<void>());
  answer(responder(), fw::Result<void>(fw::make_error("Permission denied (os error 13)")));
  answer(responder(), fw::Result<bool>(true));
  answer(responder(), fw::Result<bool>(fw::make_error("poisoned lock: another task failed inside")));
  answer(responder(), fw::Result<std::optional<std::string>>(std::optional<std::string>()));
  EXPECT_EQ(replies, (std::vector<nlohmann::json>{
                         resolved(nullptr), resolved(true), resolved(false), resolved("session text"),
                         resolved(nullptr), resolved(nullptr), rejected("Permission denied (os error 13)"),
                         resolved(true), rejected("poisoned lock: another task failed inside"), resolved(nullptr)}));

  // A call is settled once: a second answer is ignored.
  auto once = responder();
  once.resolve(1);
  once.reject("late");
  EXPECT_EQ(replies.back(), resolved(1));
}

TEST(MainWindow, IsFoundOnlyWhileOpen) {
  HostApp host;
  EXPECT_NE(get_main_window(*host.app), nullptr);
  host.backend->close_window("main");
  EXPECT_EQ(get_main_window(*host.app), nullptr);
}

} // namespace
} // namespace quill
