#include "quill/framework/plugins/single_instance.hpp"
#include "test_app.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace quill::fw {
namespace {

struct Started {
  std::unique_ptr<App> app;
  HeadlessBackend* backend;
  SingleInstancePlugin* plugin;
};

Started start(std::vector<std::string> args, SingleInstancePlugin::Callback callback) {
  Builder builder(BuilderOptions{.args = std::move(args)});
  auto plugin = std::make_unique<SingleInstancePlugin>(std::move(callback));
  auto* raw = plugin.get();
  builder.plugin(std::move(plugin));
  Context context;
  context.config.identifier = "test.quill.single";
  auto backend = std::make_unique<HeadlessBackend>();
  auto* backend_raw = backend.get();
  return {builder.build(std::move(context), std::move(backend)).value(), backend_raw, raw};
}

TEST(SingleInstance, ASecondStartHandsItsArgumentsToTheFirstAndEnds) {
  char dir_template[] = "/tmp/quill-single-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  setenv("XDG_RUNTIME_DIR", dir_template, 1);

  std::vector<std::string> received;
  auto first = start({"quillorbit"}, [&](App&, std::vector<std::string> args, std::string) { received = args; });
  ASSERT_TRUE(first.plugin->is_primary());

  auto second = start({"quillorbit", "quillorbit://auth#token"}, nullptr);
  EXPECT_FALSE(second.plugin->is_primary());
  const auto exit_code = second.app->run();
  ASSERT_TRUE(exit_code);
  EXPECT_EQ(exit_code.value(), 0);
  EXPECT_TRUE(second.backend->window_labels().empty()) << "a second start opens no window";

  ASSERT_TRUE(first.backend->run_until([&] { return !received.empty(); }));
  EXPECT_EQ(received, (std::vector<std::string>{"quillorbit", "quillorbit://auth#token"}));

  // Once the first instance ends, the next start is the first again.
  second.app.reset();
  first.app.reset();
  auto third = start({"quillorbit"}, nullptr);
  EXPECT_TRUE(third.plugin->is_primary());
  third.app.reset();
  std::filesystem::remove_all(dir_template);
}

/// Sends `bytes` to the listening socket at `path` as a raw peer would; false when it cannot connect
/// or the listener hangs up before everything is written. `connected` tells the two apart.
bool send_raw(const std::filesystem::path& path, const std::string& bytes, bool* connected = nullptr) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  bool sent = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (connected) *connected = sent;
  for (std::string_view rest = bytes; sent && !rest.empty();) {
    // A listener that refuses the peer closes at once: that must not kill the sender.
    const ssize_t n = send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    sent = n > 0;
    if (sent) rest.remove_prefix(static_cast<std::size_t>(n));
  }
  close(fd);
  return sent;
}

std::string message(const std::string& link, const std::string& cwd_json = "\"/\"") {
  return R"({"args":["quillorbit",")" + link + R"("],"cwd":)" + cwd_json + "}";
}

class SingleInstanceHandOver : public ::testing::Test {
protected:
  void SetUp() override {
    char dir_template[] = "/tmp/quill-single-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    m_dir = dir_template;
    setenv("XDG_RUNTIME_DIR", dir_template, 1);
    m_first = start({"quillorbit"}, [this](App&, std::vector<std::string> args, std::string) {
      m_received.push_back(args.size() > 1 ? args[1] : "<none>");
    });
    ASSERT_TRUE(m_first.plugin->is_primary());
    m_socket = m_dir / ("test.quill.single." + std::to_string(getuid()) + ".sock");
  }
  void TearDown() override {
    m_first.app.reset();
    std::filesystem::remove_all(m_dir);
  }
  /// Waits until `link` arrives; everything received until then.
  std::vector<std::string> received_until(const std::string& link) {
    m_first.backend->run_until([&] { return !m_received.empty() && m_received.back() == link; });
    return m_received;
  }

  std::filesystem::path m_dir, m_socket;
  Started m_first;
  std::vector<std::string> m_received;
};

TEST_F(SingleInstanceHandOver, MalformedAndOversizedMessagesAreDroppedAndTheFirstRunsOn) {
  const std::string fits(64 * 1024 - message("").size(), 'a');
  const std::string dropped[] = {
      message("quillorbit://x", "5"),             // a folder that is not a text
      R"({"args":["quillorbit",5],"cwd":"/"})",   // an argument that is not a text
      R"({"args":"quillorbit://x"})",
      "[1,2]",
      "{\"args\":[\"quillorbit\",\"\xC3\x28\"]}", // not UTF-8
      "not json at all",
      message(fits + "b"), // one byte over 64 KiB
  };
  for (const auto& bytes : dropped) {
    bool connected = false;
    send_raw(m_socket, bytes, &connected); // the listener may hang up on an oversized message early
    ASSERT_TRUE(connected);
  }
  ASSERT_TRUE(send_raw(m_socket, message(fits)));
  received_until(fits);
  ASSERT_TRUE(send_raw(m_socket, message("quillorbit://last")));
  // Long links are shown by their length only.
  std::vector<std::string> shown;
  for (const auto& link : received_until("quillorbit://last"))
    shown.push_back(link.size() > 64 ? std::to_string(link.size()) + " bytes" : link);
  EXPECT_EQ(shown, (std::vector<std::string>{std::to_string(fits.size()) + " bytes", "quillorbit://last"}))
      << "only the whole, well-formed messages of at most 64 KiB arrive";
}

TEST_F(SingleInstanceHandOver, ArgumentsThatAreNotUtf8ArriveByteForByte) {
  const std::string link = "quillorbit://bad\xFF\xFEutf?code=c#access_token=t";
  // Bytes that no argument could be: each message is dropped whole.
  for (const char* bytes : {"[256]", "[-1]", "[1.5]", "\"quillorbit\"", "[\"q\"]", "[1],\"x\":1"}) {
    SCOPED_TRACE(bytes);
    ASSERT_TRUE(send_raw(m_socket, R"({"args":["quillorbit",{"bytes":)" + std::string(bytes) + "}]}"));
  }
  ASSERT_TRUE(send_raw(m_socket, R"({"args":["quillorbit",{"bytes":[113,0,255]}]})"));
  received_until(std::string("q\0\xFF", 3));

  auto second = start({"quillorbit", link}, nullptr);
  ASSERT_TRUE(second.app->run());
  EXPECT_EQ(received_until(link), (std::vector<std::string>{std::string("q\0\xFF", 3), link}));
}

TEST_F(SingleInstanceHandOver, APeerOfAnotherUserIsRefused) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // Open the way for anyone, so that only the peer check stands between them.
  ASSERT_EQ(chmod(m_dir.c_str(), 0755), 0);
  ASSERT_EQ(chmod(m_socket.c_str(), 0777), 0);
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    // The listener may hang up before the message is written; reaching the socket is what counts.
    bool connected = false;
    send_raw(m_socket, message("quillorbit://foreign"), &connected);
    _exit(connected ? 0 : 3);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the foreign peer reaches the socket (status " << status << ")";
  ASSERT_TRUE(send_raw(m_socket, message("quillorbit://own")));
  EXPECT_EQ(received_until("quillorbit://own"), std::vector<std::string>{"quillorbit://own"});
}

TEST(SingleInstance, WithoutARuntimeFolderUsesAPrivateFolderInTheUsersCache) {
  char tmp_template[] = "/tmp/quill-tmp-XXXXXX";
  ASSERT_NE(mkdtemp(tmp_template), nullptr);
  const std::filesystem::path tmp = tmp_template;
  unsetenv("XDG_RUNTIME_DIR");
  setenv("XDG_CACHE_HOME", (tmp / "cache").c_str(), 1); // missing: made private too
  const auto folder = tmp / "cache" / ("test.quill.single-" + std::to_string(getuid()));

  {
    auto first = start({"quillorbit"}, nullptr);
    EXPECT_TRUE(first.plugin->is_primary());
    struct stat info {};
    for (const auto& made : {tmp / "cache", folder}) {
      ASSERT_EQ(lstat(made.c_str(), &info), 0) << made;
      EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
    }
    EXPECT_TRUE(std::filesystem::exists(folder / ("test.quill.single." + std::to_string(getuid()) + ".lock")));
  }
  // A folder that others may enter, or a link in its place, is not used.
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"open to others", [&] { std::filesystem::create_directory(folder); chmod(folder.c_str(), 0777); }},
      {"a link to a private folder", [&] {
         std::filesystem::create_directory(tmp / "elsewhere");
         chmod((tmp / "elsewhere").c_str(), 0700);
         std::filesystem::create_directory_symlink(tmp / "elsewhere", folder);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(folder);
    c.make();
    ::testing::internal::CaptureStderr();
    auto refused = start({"quillorbit"}, nullptr);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(refused.plugin->is_primary());
    EXPECT_NE(errors.find("is not a private folder of this user"), std::string::npos) << errors;
    EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::is_symlink(folder) ? tmp / "elsewhere" : folder));
  }
  unsetenv("XDG_CACHE_HOME");
  std::filesystem::remove_all(tmp);
}

} // namespace
} // namespace quill::fw
