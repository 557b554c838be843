// Files that another program drops on the main window, handed to its page through the whole
// bridge (key, capability set, "plugin:drop|take") as the answer to the file chooser it opens next.
#include "host_app.hpp"
#include "quill/framework/script_escape.hpp"
#include "scratch_dir.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace quill {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::rejected;
using testing::resolved;
using Paths = std::vector<fs::path>;

// DropHost adds helpers over HostApp that drive the headless main window. drop records a drop,
// take asks the page bridge to claim it for an input, take_from sends the same call as if from
// another page URL, and choose opens a file chooser and returns its answer. evaluations and
// dialogs count the scripts run and the dialogs shown, so a test can check that a call caused
// neither.
struct DropHost : testing::HostApp {
  void drop(Paths paths, bool from_this_program = false) {
    // from_this_program marks a drag that this program started itself; the last tests show that
    // such a drop grants nothing.
    backend->drop_files("main", {.paths = std::move(paths), .from_this_program = from_this_program});
  }
  json take(const std::string& input = "fileInput") { return call("plugin:drop|take", {{"input", input}}); }
  json take_from(const std::string& page) {
    const auto id = backend->send_page_call("main", page, app->invocation_key(), "plugin:drop|take",
                                            {{"input", "fileInput"}});
    // The answer arrives through the event loop, so the loop runs until this id has one. "<no
    // answer>" makes a missing answer fail the comparison instead of throwing.
    backend->run_until([&] { return backend->answer(id).has_value(); });
    return backend->answer(id).value_or("<no answer>");
  }
  // nullopt means the chooser fell through to the user's dialog; an empty vector means it was
  // cancelled without showing one.
  std::optional<Paths> choose(bool multiple = false) { return backend->open_file_chooser("main", multiple); }
  std::size_t evaluations() const { return backend->window("main")->evaluations.size(); }
  std::size_t dialogs() const { return backend->dialogs().size(); }
};

TEST(DroppedFiles, TakingADropClicksTheInputAndAnswersItsNextFileChooserOnce) {
  testing::ScratchDir dir;
  testing::write_file(dir / "song.wav", "RIFF wav bytes");
  testing::write_file(dir / "Ünïcode sóng 2.MP3", std::string("ID3\0mp3", 7));
  DropHost host;
  const Paths both{dir / "song.wav", dir / "Ünïcode sóng 2.MP3"};

  host.drop(both);
  // The id holds a quote, a closing script tag and a backslash, so the check below proves it
  // reaches the click script only in its single-quoted, escaped form.
  const std::string id = "file'Input</script>\\";
  EXPECT_EQ(host.take(id), resolved(true));
  // The last script evaluated in the main window is the click that this take produced.
  const std::string& click = host.backend->window("main")->evaluations.back();
  EXPECT_NE(click.find("document.getElementById(" + fw::js_single_quoted(id) + ")"), std::string::npos) << click;
  EXPECT_NE(click.find(".click()"), std::string::npos) << click;
  EXPECT_EQ(host.take(), resolved(false)) << "a drop is taken once";

  const std::size_t dialogs = host.dialogs();
  // The two files were dropped in order, so a single-file chooser receives only both[0].
  EXPECT_EQ(host.choose(), Paths{both[0]}) << "an input of one file gets the first";
  EXPECT_EQ(host.dialogs(), dialogs) << "answered without a dialog";
  EXPECT_EQ(host.choose(), std::nullopt) << "the next chooser is the user's";
  EXPECT_EQ(host.dialogs(), dialogs + 1);

  // In the second round, a chooser that allows several files receives both paths in drop order.
  host.drop(both);
  EXPECT_EQ(host.take(), resolved(true));
  EXPECT_EQ(host.choose(/*multiple=*/true), both);
}

TEST(DroppedFiles, AChooserOpenedWithoutATakeShowsTheDialogAndLeavesTheDrop) {
  testing::ScratchDir dir;
  testing::write_file(dir / "song.wav", "RIFF");
  DropHost host;
  host.drop({dir / "song.wav"});
  // Without a take, no chooser is armed: the open dialog is shown and the grant stays in place for
  // a later take.
  EXPECT_EQ(host.choose(), std::nullopt);
  EXPECT_EQ(host.backend->dialogs().back().kind, "open");
  EXPECT_TRUE(host.app->dropped_files().has_grant("main"));
}

TEST(DroppedFiles, OnlyThePageOfTheServiceInTheMainWindowTakesTheDrop) {
  testing::ScratchDir dir;
  testing::write_file(dir / "song.wav", "RIFF");
  DropHost host;
  host.drop({dir / "song.wav"});
  const std::size_t evaluations = host.evaluations();
  // These pages differ from the service origin by scheme, host or subdomain, and the capability
  // check refuses each of them.
  for (const char* page : {"https://evil.example.com/", "http://127.0.0.2:1/", "https://sub.evil.example.com/"}) {
    SCOPED_TRACE(page);
    EXPECT_EQ(host.take_from(page), rejected("Command plugin:drop|take not allowed by ACL"));
  }
  // A frame gets none of the host's scripts, so not the invocation key: its call is dropped.
  const auto framed =
      host.backend->send_page_call("main", host.page(), "not-the-key", "plugin:drop|take", {{"input", "fileInput"}});
  // A call with the wrong key gets no answer at all, so the test only drains pending work instead
  // of waiting for an answer that never comes.
  host.backend->run_pending();
  EXPECT_FALSE(host.backend->answer(framed));
  // Without an "input" argument the call is refused.
  const json unnamed = host.call("plugin:drop|take", json::object());
  EXPECT_EQ(unnamed["ok"], false) << "no input named: " << unnamed.dump();
  EXPECT_EQ(host.evaluations(), evaluations) << "no click for a refused call";
  EXPECT_EQ(host.choose(), std::nullopt) << "and no chooser armed";
  EXPECT_TRUE(host.app->dropped_files().has_grant("main")) << "a refused call takes nothing";

  // After all the refusals, the grant is still whole and works for the real page.
  EXPECT_EQ(host.take(), resolved(true));
  EXPECT_EQ(host.choose(), Paths{dir / "song.wav"});
}

TEST(DroppedFiles, AnswersOnlyRegularFilesThatThePathsStillNameAsAtTheDrop) {
  testing::ScratchDir dir;
  testing::write_file(dir / "song.wav", "the dropped bytes");
  testing::write_file(dir / "swapped.wav", "dropped, then replaced");
  testing::write_file(dir / "other.wav", "swapped in later");
  fs::create_directory(dir / "folder.wav");
  // The pipe, the dangling link and the bound socket below are named like audio files but are not
  // regular files.
  ASSERT_EQ(mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
  fs::create_symlink(dir / "missing.wav", dir / "dangling.wav");
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (dir / "socket.wav").string();
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  DropHost host;
  host.drop({dir / "folder.wav", dir / "pipe.wav", dir / "dangling.wav", dir / "socket.wav", dir / "swapped.wav",
             dir / "song.wav"});
  close(sock);
  fs::rename(dir / "other.wav", dir / "swapped.wav"); // the path now names another file
  EXPECT_EQ(host.take(), resolved(true));
  // Only song.wav survives. The folder, pipe, dangling link and socket are not regular files, and
  // swapped.wav now names a different file from the one dropped.
  EXPECT_EQ(host.choose(/*multiple=*/true), Paths{dir / "song.wav"});

  host.drop({dir / "song.wav"});
  fs::remove(dir / "song.wav");
  // The dropped path now names a directory, so not even one file passes the check.
  fs::create_directory(dir / "song.wav");
  EXPECT_EQ(host.take(), resolved(true));
  EXPECT_EQ(host.choose(), Paths{}) << "nothing left: the chooser is cancelled, not shown";
}

TEST(DroppedFiles, ADragFromThisProgramGrantsNothingAndEndsTheLastGrant) {
  testing::ScratchDir dir;
  testing::write_file(dir / "song.wav", "RIFF");
  DropHost host;
  // A drop from this program grants nothing, so the take that follows reports false.
  host.drop({"/etc/passwd"}, /*from_this_program=*/true);
  EXPECT_EQ(host.take(), resolved(false));
  host.drop({dir / "song.wav"});
  // A drag from this program that follows an outside drop ends that drop's grant, so neither the
  // take nor the chooser gets the song.
  host.drop({"/etc/passwd"}, /*from_this_program=*/true);
  EXPECT_EQ(host.take(), resolved(false));
  EXPECT_EQ(host.choose(), std::nullopt);
}

TEST(DroppedFiles, AGrantAndAnArmedChooserLapseWhenNotUsedSoon) {
  testing::ScratchDir dir;
  testing::write_file(dir / "song.wav", "RIFF");
  auto now = std::chrono::steady_clock::now();
  // The clock lambda reads now by reference, so the test moves time forward by adding to now
  // instead of sleeping.
  fw::DroppedFiles dropped([&now] { return now; });

  dropped.grant("main", {.paths = {dir / "song.wav"}});
  // One second past grant_life: the grant has lapsed before the take.
  now += fw::DroppedFiles::grant_life + std::chrono::seconds(1);
  EXPECT_FALSE(dropped.take("main")) << "taken too late";

  dropped.grant("main", {.paths = {dir / "song.wav"}});
  // One second short of grant_life, so the take still succeeds.
  now += fw::DroppedFiles::grant_life - std::chrono::seconds(1);
  ASSERT_TRUE(dropped.take("main"));
  // The chooser's own deadline runs from the take, so a chooser opened one second after
  // chooser_life goes to the user.
  now += fw::DroppedFiles::chooser_life + std::chrono::seconds(1);
  EXPECT_EQ(dropped.answer_chooser("main", false), std::nullopt) << "a chooser opened too late is the user's";

  dropped.grant("main", {.paths = {dir / "song.wav"}});
  ASSERT_TRUE(dropped.take("main"));
  // One second inside chooser_life, the armed chooser is answered with the dropped file.
  now += fw::DroppedFiles::chooser_life - std::chrono::seconds(1);
  EXPECT_EQ(dropped.answer_chooser("main", false), Paths{dir / "song.wav"});
}

} // namespace
} // namespace quill
