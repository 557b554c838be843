#include "host_app.hpp"
#include "lib/auth_session.hpp"
#include "scratch_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace quill {
namespace {

using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

constexpr const char* app_id = "app.quillorbit.desktop";

unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(SessionFile, KeepsTheTextOfTheLastNonEmptySave) {
  ScratchDir scratch;
  const DataDir dir = scratch / "config" / app_id; // neither folder exists yet
  const auto file = scratch / "config" / app_id / "auth-session.json";
  // One step: an operation, then what load answers and whether the file exists.
  struct Step {
    const char* what;
    std::function<fw::Result<void>()> run;
    std::optional<std::string> loaded;
    bool exists;
  };
  const auto save = [&](std::string text) { return [&dir, text] { return save_session_file(dir, text); }; };
  const auto clear = [&] { return clear_session_file(dir); };
  const auto nothing = [] { return fw::Result<void>(); };
  const std::string invalid_utf8 = "{\"token\":\"\xC3\x28\"}";
  const Step steps[] = {
      {"load before any save", nothing, std::nullopt, false},
      {"empty save without a file", save(""), std::nullopt, false},
      {"first save", save("abc"), "abc", true},
      {"a save replaces the whole text", save("x"), "x", true},
      {"an empty save changes nothing", save(""), "x", true},
      {"text with every kind of byte", save("{\"a\":\"\xE2\x80\xA8\\n\"}\n\t"), "{\"a\":\"\xE2\x80\xA8\\n\"}\n\t", true},
      {"clear", clear, std::nullopt, false},
      {"clear again", clear, std::nullopt, false},
      {"a file that is not UTF-8", [&] { write_file(file, invalid_utf8); return fw::Result<void>(); },
       std::nullopt, true},
      {"a save replaces it", save("abc"), "abc", true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    const auto done = step.run();
    EXPECT_TRUE(done) << (done ? "" : done.error());
    EXPECT_EQ(load_session_file(dir), step.loaded);
    EXPECT_EQ(std::filesystem::exists(file), step.exists);
    EXPECT_EQ(mode_of(scratch / "config"), 0700u) << "missing folders are made private";
    EXPECT_EQ(mode_of(scratch / "config" / app_id), 0700u);
    if (step.exists && step.loaded) {
      EXPECT_EQ(mode_of(file), 0600u);
    }
  }
  // Nothing but the session file is left in the folder (no temporary files).
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(scratch / "config" / app_id))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"auth-session.json"});
}

TEST(SessionFile, FolderFailuresLoadNullAndRejectWithTheirText) {
  ScratchDir scratch;
  write_file(scratch / "plain-file", "not a folder");
  struct Case {
    const char* what;
    DataDir dir;
    std::string error;
  };
  const Case cases[] = {
      {"no data folder can be determined", fw::make_error("unknown path"), "unknown path"},
      {"the data folder is a file", scratch / "plain-file", "File exists (os error 17)"},
      {"a file on the data folder's path", scratch / "plain-file" / app_id, "Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(load_session_file(c.dir), std::nullopt);
    const auto saved = save_session_file(c.dir, "abc");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), c.error);
    const auto cleared = clear_session_file(c.dir);
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error(), c.error);
    EXPECT_TRUE(save_session_file(c.dir, "")) << "an empty save never fails";
  }
  EXPECT_EQ(read_file(scratch / "plain-file"), "not a folder");
}

/// Runs `body` in a child process as an ordinary user (nobody when this runs as
/// root, which ignores file modes) and answers what it wrote to `out`.
std::string as_ordinary_user(const std::filesystem::path& owned, const std::function<std::string()>& body) {
  constexpr uid_t nobody = 65534;
  if (getuid() == 0) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(owned))
      EXPECT_EQ(lchown(entry.path().c_str(), nobody, nobody), 0);
    EXPECT_EQ(chown(owned.c_str(), nobody, nobody), 0);
  }
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return "<no pipe>";
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    if (getuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(2);
    const std::string text = body();
    const bool written = write(pipe_fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    _exit(written ? 0 : 3);
  }
  close(pipe_fds[1]);
  std::string text;
  char buffer[256];
  for (ssize_t got; (got = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return text;
}

TEST(SessionFile, AReadOnlyFileIsRefusedAndStillLoads) {
  ScratchDir scratch;
  const DataDir dir = scratch / app_id;
  ASSERT_TRUE(save_session_file(dir, "abc"));
  ASSERT_EQ(chmod((scratch / app_id / "auth-session.json").c_str(), 0400), 0);
  const auto seen = as_ordinary_user(scratch.path(), [&] {
    const auto saved = save_session_file(dir, "replaced");
    return (saved ? std::string("saved") : saved.error()) + "|" + load_session_file(dir).value_or("<null>");
  });
  EXPECT_EQ(seen, "Permission denied (os error 13)|abc");
  EXPECT_EQ(read_file(scratch / app_id / "auth-session.json"), "abc");
}

TEST(SessionFile, PageCommandsUseTheIdentifiersFolderUnderTheConfigHome) {
  ScratchDir scratch;
  const std::string previous = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  setenv("XDG_CONFIG_HOME", scratch.path().c_str(), 1);
  testing::HostApp host;
  EXPECT_EQ(auth_session_load(*host.app).value(), std::nullopt);
  EXPECT_TRUE(std::filesystem::is_directory(scratch / app_id)) << "a load creates the folder";
  EXPECT_TRUE(auth_session_save(*host.app, "{\"access_token\":\"t\"}"));
  EXPECT_EQ(read_file(scratch / app_id / "auth-session.json"), "{\"access_token\":\"t\"}");
  EXPECT_EQ(auth_session_load(*host.app).value(), "{\"access_token\":\"t\"}");
  EXPECT_TRUE(auth_session_clear(*host.app));
  EXPECT_FALSE(std::filesystem::exists(scratch / app_id / "auth-session.json"));
  // No page may call them.
  EXPECT_EQ(host.call("auth_session_save", {{"data", "x"}}),
            testing::rejected("Command auth_session_save not allowed by ACL"));
  EXPECT_FALSE(std::filesystem::exists(scratch / app_id / "auth-session.json"));
  setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
}

} // namespace
} // namespace quill
