// Sign-in links through the real host in a real window: the forwarding script
// under hostile links, and the whole road from a stand-in-issued link (first
// start, and second start while the first runs) to a signed-in page.
#include "lib/link_forwarding.hpp"
#include "lib/run.hpp"
#include "quill/context/context.hpp"
#include "quill/framework/gtk.backend.hpp"
#include "real_window.hpp"
#include "scratch_dir.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace quill {
namespace {

using testing::Scenario;

using testing::eval_until;

struct Origin {
  fw::Url url;
  std::unique_ptr<testing::PageServer> fallback;
  testing::ScratchDir runtime;
  testing::ScratchDir config;
  testing::ScratchDir data; // the page's storage: no session is kept from an earlier run

  Origin() {
    const auto parsed = fw::parse_url(context::web_origin());
    if (!parsed || parsed->scheme != "http" || parsed->port.empty()) return;
    url = *parsed;
    fallback = std::make_unique<testing::PageServer>(url);
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    setenv("XDG_CACHE_HOME", (data / "cache").c_str(), 1);
  }
  bool usable() const { return !url.port.empty(); }
};

/// The test page whose `desktopAuthCallback` records each link in `window.received`.
const std::string links_page = std::string(context::web_origin()) + "/__test/pages/auth-links.html";

/// Runs the program in a real window on the links page; once it has loaded, `steps` follow.
std::unique_ptr<Scenario> run_on_links_page(std::function<std::vector<Scenario::Step>(fw::App&)> steps) {
  RunOptions options;
  options.make_backend = fw::make_gtk_backend;
  return testing::run_on_page(std::move(options), links_page, [steps = std::move(steps)](fw::App& app) {
    std::vector<Scenario::Step> all{
        [&app] { return app.get_window("main")->url() == links_page && app.state<LinkInbox>().page_ready; }};
    for (auto& step : steps(app)) all.push_back(std::move(step));
    return all;
  });
}

TEST(RealWindowLinks, HostileLinksReachThePageCallbackExactly) {
  Origin origin;
  ASSERT_TRUE(origin.usable()) << "build with QUILL_WEB_ORIGIN pointing at the local stand-in (tools/test.sh does)";
  const std::vector<std::string> links = {
      "quillorbit://x\"y",
      "quillorbit://a\\b\\\\c",
      "quillorbit://x\\\");window.__pwned=1;}//",
      "quillorbit://x\");window.__pwned=2;}//",
      "quillorbit://x'+(window.__pwned=3)+'",
      "quillorbit://line\nbreak\r\t</script><script>window.__pwned=4</script>",
      "quillorbit://sep\xE2\x80\xA8" "ara\xE2\x80\xA9tors#access_token=a&refresh_token=r",
  };
  nlohmann::json seen;
  const auto scenario = run_on_links_page([&](fw::App& app) {
    return std::vector<Scenario::Step>{
        [&] {
          for (const auto& link : links) on_second_instance(app, {"quillorbit", link}, "/");
          on_deep_link(app, fw::Event{"deep-link://new-url", nlohmann::json::array({links[2]}).dump()});
          return true;
        },
        eval_until(app, "({received: window.received, pwned: window.__pwned === undefined ? null : window.__pwned})",
                   [&](const nlohmann::json& v) { return v["received"].size() == links.size() + 1; }, seen),
    };
  });
  ASSERT_TRUE(scenario);
  ASSERT_FALSE(scenario->timed_out()) << "stopped at step " << scenario->reached() << ": " << seen.dump();
  std::vector<std::string> expected = links;
  expected.push_back(links[2]);
  EXPECT_EQ(seen["received"], nlohmann::json(expected));
  EXPECT_EQ(seen["pwned"], nullptr) << "nothing but the callback ran";
}

/// A start of the program (the test build) with one argument, in this process's
/// environment; one still running at the end is killed.
struct ProgramStart {
  pid_t pid = -1;
  int exit_code = -1; // once ended: the exit code, -1 when it did not exit normally
  bool ended = false;

  void start(const std::string& arg) {
    const char* argv[] = {QUILL_PROGRAM_PATH, arg.c_str(), nullptr};
    EXPECT_EQ(posix_spawn(&pid, QUILL_PROGRAM_PATH, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  }
  /// True once the process has ended (`flags` 0 waits for it).
  bool reap(int flags = WNOHANG) {
    int status = 0;
    if (ended || pid <= 0 || waitpid(pid, &status, flags) != pid) return ended;
    exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ended = true;
  }
  ~ProgramStart() {
    if (pid > 0 && !ended && kill(pid, SIGKILL) == 0) reap(0);
  }
};

/// This process's standard error (and its children's) goes to a file while this
/// lives, readable as it grows.
class StderrFile {
public:
  StderrFile() {
    std::fflush(stderr);
    const int file = open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(file, STDERR_FILENO);
    close(file);
  }
  ~StderrFile() {
    std::fflush(stderr);
    dup2(m_saved, STDERR_FILENO);
    close(m_saved);
  }
  std::string text() const {
    std::fflush(stderr);
    return testing::read_file(m_path);
  }

private:
  testing::ScratchDir m_dir;
  std::filesystem::path m_path = m_dir / "stderr";
  int m_saved = dup(STDERR_FILENO);
};

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(RealWindowLinks, ASecondStartsLinkThatIsNotUtf8IsDroppedWithOneLine) {
  Origin origin;
  ASSERT_TRUE(origin.usable()) << "build with QUILL_WEB_ORIGIN pointing at the local stand-in (tools/test.sh does)";
  const std::string bad = "quillorbit://bad\xFF\xFEutf?code=c0de#access_token=s3cret";
  const std::string drop = "dropped a sign-in link that is not valid UTF-8";
  StderrFile errors;
  ProgramStart second, third;
  nlohmann::json seen;
  const auto scenario = run_on_links_page([&](fw::App& app) {
    return std::vector<Scenario::Step>{
        [&] { second.start(bad); return true; },
        [&] { return second.reap(); },
        // Dropped (its line written) or, wrongly, handed to the page.
        eval_until(app, "window.received",
                   [&](const nlohmann::json& v) { return !v.empty() || errors.text().find(drop) != std::string::npos; },
                   seen),
        [&] { third.start("quillorbit://after"); return true; },
        [&] { return third.reap(); },
        eval_until(app, "window.received",
                   [&](const nlohmann::json& v) { return !v.empty() && v.back() == "quillorbit://after"; }, seen),
    };
  });
  const std::string text = errors.text();
  ASSERT_TRUE(scenario);
  ASSERT_FALSE(scenario->timed_out()) << "stopped at step " << scenario->reached() << ": " << seen.dump() << "\n" << text;
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_EQ(third.exit_code, 0);
  EXPECT_EQ(seen, nlohmann::json::array({"quillorbit://after"})) << "only the UTF-8 link reaches the page";
  EXPECT_EQ(count(text, drop), 1u) << text;
  for (const char* secret : {"c0de", "s3cret"}) EXPECT_EQ(text.find(secret), std::string::npos) << text;
}

// Without a runtime folder, the lock and socket must not sit where another user can take the name first.
TEST(RealWindowLinks, AnotherUsersTemporaryFolderDoesNotSplitTheInstance) {
  if (getuid() != 0) GTEST_SKIP() << "needs root, to make a folder as another user (nobody)";
  testing::ScratchDir tmp;
  const auto taken = tmp / ("app.quillorbit.desktop-" + std::to_string(getuid()));
  ASSERT_EQ(chmod(tmp.path().c_str(), 01777), 0) << "shared like /tmp";
  const pid_t other = fork();
  if (other == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    _exit(mkdir(taken.c_str(), 0777) == 0 && chmod(taken.c_str(), 0777) == 0 ? 0 : 3);
  }
  int status = 0;
  waitpid(other, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "nobody makes the old folder (status " << status << ")";

  Origin origin;
  ASSERT_TRUE(origin.usable()) << "build with QUILL_WEB_ORIGIN pointing at the local stand-in (tools/test.sh does)";
  unsetenv("XDG_RUNTIME_DIR");
  setenv("TMPDIR", tmp.path().c_str(), 1);
  ProgramStart second;
  nlohmann::json seen;
  const auto scenario = run_on_links_page([&](fw::App& app) {
    return std::vector<Scenario::Step>{
        [&] { second.start("quillorbit://instance"); return true; },
        [&] { return second.reap(); },
        eval_until(app, "window.received", [&](const nlohmann::json& v) { return !v.empty(); }, seen),
    };
  });
  unsetenv("TMPDIR");
  ASSERT_TRUE(scenario);
  EXPECT_FALSE(scenario->timed_out()) << "stopped at step " << scenario->reached()
                                      << (second.ended ? "" : ": the second start still runs (its own window)");
  EXPECT_EQ(second.exit_code, 0) << "the second start hands over and ends";
  EXPECT_EQ(seen, nlohmann::json::array({"quillorbit://instance"}));
  EXPECT_TRUE(std::filesystem::is_empty(taken)) << "the other user's folder is left alone";
}

/// A sign-in link issued by the stand-in's auth service: its social sign-in sends
/// the browser to `quillorbit://auth-callback` with a new session in the fragment.
std::string issued_link(const fw::Url& web) {
  httplib::Client auth("127.0.0.2", std::stoi(web.port));
  auto answer = auth.Get("/auth/v1/authorize?provider=google&redirect_to=quillorbit%3A%2F%2Fauth-callback");
  return answer && answer->status == 302 ? answer->get_header_value("Location") : std::string();
}

bool standin_serves_the_page(const fw::Url& web) {
  httplib::Client client(web.host, std::stoi(web.port));
  auto answer = client.Get("/");
  return answer && answer->status == 200 && answer->body.find("quillorbitApp") != std::string::npos;
}

/// Every later document of the main window keeps its console lines in `window.__console`.
void record_console() {
  static constexpr const char* recorder = R"js((function () {
    window.__console = [];
    ['log', 'info', 'warn', 'error', 'debug'].forEach(function (name) {
      var original = console[name];
      console[name] = function () {
        window.__console.push(Array.prototype.map.call(arguments, String).join(' '));
        return original.apply(console, arguments);
      };
    });
  })();)js";
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item->data));
    if (child == nullptr || !WEBKIT_IS_WEB_VIEW(child)) continue;
    WebKitUserScript* script = webkit_user_script_new(recorder, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(child)), script);
    webkit_user_script_unref(script);
  }
  g_list_free(windows);
}

constexpr const char* signed_in_probe = R"js((function () {
  var m = window.authManager;
  var app = document.getElementById('quillorbitApp');
  return {
    email: m && m.currentUser ? m.currentUser.email : null,
    profile: !!(m && m.currentUser && m.currentUser.profile),
    appShown: !!app && getComputedStyle(app).display !== 'none',
    address: location.href,
    console: window.__console || []
  };
})())js";

/// Starts the program at the real page; `second_link`, when given, comes from a
/// second start of the program once the page has loaded.
struct SignInRun {
  nlohmann::json state;
  bool timed_out = true;
  int exit_code = -1;
  int second_exit = -1;
  std::string output;
};

SignInRun run_sign_in(std::vector<std::string> args, const std::string& second_link) {
  SignInRun result;
  std::unique_ptr<Scenario> scenario;
  ProgramStart second;
  RunOptions options;
  options.args = std::move(args);
  options.make_backend = fw::make_gtk_backend;
  options.on_started = [&](fw::App& app) {
    // The first load has not finished yet: a link that waits for it goes to this one.
    record_console();
    app.get_window("main")->navigate(std::string(context::web_origin()) + "/");
    std::vector<Scenario::Step> steps{[&] { return app.state<LinkInbox>().page_ready; }};
    if (!second_link.empty()) {
      steps.push_back([&] {
        second.start(second_link);
        return true;
      });
    }
    steps.push_back(eval_until(app, signed_in_probe,
                               [](const nlohmann::json& v) { return v["profile"] == true && v["appShown"] == true; },
                               result.state));
    scenario = std::make_unique<Scenario>(std::move(steps));
    scenario->on_end = [&app] { app.get_window("main")->close(); };
    scenario->start();
  };
  ::testing::internal::CaptureStdout();
  result.exit_code = run(std::move(options));
  result.output = ::testing::internal::GetCapturedStdout();
  if (second.reap(0)) result.second_exit = second.exit_code;
  result.timed_out = !scenario || scenario->timed_out();
  return result;
}

// One process per case: the GTK main loop of one run must not meet the next.
class RealWindowSignIn : public ::testing::TestWithParam<bool> {};

TEST_P(RealWindowSignIn, AStandInLinkSignsThePageIn) {
  const bool second_start = GetParam();
  Origin origin;
  ASSERT_TRUE(origin.usable()) << "build with QUILL_WEB_ORIGIN pointing at the local stand-in (tools/test.sh does)";
  if (!standin_serves_the_page(origin.url)) GTEST_SKIP() << "needs the stand-in serving the page (tools/test.sh)";
  const std::string link = issued_link(origin.url);
  ASSERT_TRUE(link.starts_with("quillorbit://auth-callback#access_token=")) << link;
  const auto fragment = fw::parse_url(link)->fragment;
  std::vector<std::string> args{"quillorbit"};
  if (!second_start) args.push_back(link);
  const auto result = run_sign_in(args, second_start ? link : "");
  EXPECT_EQ(result.exit_code, 0);
  ASSERT_FALSE(result.timed_out) << result.state.dump() << "\n" << result.output;
  EXPECT_EQ(result.state["email"], "google.user@standin.test");
  if (second_start) {
    EXPECT_EQ(result.second_exit, 0) << "the second start hands over and ends";
  }
  // Tokens reach neither the host's output nor the page's console.
  const std::string console = result.state["console"].dump();
  EXPECT_NE(console.find("Desktop auth callback received: quillorbit://auth-callback"), std::string::npos) << console;
  for (const std::string& secret : {std::string("access_token"), fragment.substr(13, 40)}) {
    EXPECT_EQ(result.output.find(secret), std::string::npos) << secret << " in:\n" << result.output;
    EXPECT_EQ(console.find(secret), std::string::npos) << secret << " in:\n" << console;
  }
}

INSTANTIATE_TEST_SUITE_P(Starts, RealWindowSignIn, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "SecondStart" : "FirstStart"; });

} // namespace
} // namespace quill
