/*
 * Checks how a download's save dialog is proposed and answered. proposed_download_name picks the
 * name the dialog offers, and the test back-end's queued save and message answers play the user.
 * on_download is driven with requested and finished events, and only a confirmed replace lets an
 * existing file be overwritten.
 */
#include "host_app.hpp"
#include "lib/on_download.hpp"
#include "scratch_dir.hpp"

#include <gtest/gtest.h>

namespace quill {
namespace {

using testing::HostApp;
using testing::ScratchDir;
namespace fs = std::filesystem;

// A destination with a usable last component proposes that component. A trailing slash, an empty
// path, a final ".." and a name that is not valid UTF-8 all fall back to "stem.wav".
TEST(DownloadDialog, ProposesTheDestinationsFileName) {
  const std::pair<fs::path, std::string> cases[] = {
      {"/home/u/Downloads/vocals_stem.wav", "vocals_stem.wav"},
      {"/home/u/Downloads/drums.mp3", "drums.mp3"},
      {"/home/u/Downloads/", "stem.wav"},
      {"", "stem.wav"},
      {"/home/u/..", "stem.wav"},
      {"/home/u/bad\xff.wav", "stem.wav"},
  };
  for (const auto& [destination, name] : cases) {
    SCOPED_TRACE(destination.string());
    EXPECT_EQ(proposed_download_name(destination), name);
  }
}

TEST(DownloadDialog, TheUsersAnswerDecidesWhereTheDownloadGoes) {
  HostApp host;
  ScratchDir dir;
  auto& backend = *host.backend;
  const auto& dialogs = backend.dialogs();
  const std::string url = "blob:http://127.0.0.1/1";

  // Answers are queued before the request. Each dialog record keeps its kind, the proposed name as
  // text, and an empty title.
  backend.queue_save_answer(dir / "my vocals.wav");
  EXPECT_EQ(backend.request_download("main", url, "/home/u/Downloads/vocals_stem.wav"), dir / "my vocals.wav");
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].kind, "save");
  EXPECT_EQ(dialogs[0].text, "vocals_stem.wav");
  EXPECT_EQ(dialogs[0].title, "");

  // Cancel: the download is cancelled.
  EXPECT_EQ(backend.request_download("main", url, "/home/u/Downloads/"), std::nullopt);
  // No answer is queued, so the save dialog returns nothing and the download is cancelled, yet the
  // dialog was still shown with the fallback name.
  EXPECT_EQ(dialogs.back().text, "stem.wav");

  // An existing file is replaced only once the user confirms it.
  testing::write_file(dir / "taken.wav", "keep");
  // The chosen file already exists, so a "replace" question follows the save answer: refusing it
  // cancels, accepting it returns the chosen path.
  backend.queue_save_answer(dir / "taken.wav");
  backend.queue_message_answer(false);
  EXPECT_EQ(backend.request_download("main", url, "/d/taken.wav"), std::nullopt);
  EXPECT_EQ(dialogs.back().kind, "replace");
  backend.queue_save_answer(dir / "taken.wav");
  backend.queue_message_answer(true);
  EXPECT_EQ(backend.request_download("main", url, "/d/taken.wav"), dir / "taken.wav");

  // A finished download is only acknowledged.
  fw::DownloadEvent finished{.kind = fw::DownloadEvent::Kind::finished, .url = url, .destination = dir / "x.wav",
                             .success = true};
  // The dialog count taken here shows no dialog opens for a finished event, and the file from the
  // replace step keeps its content.
  const auto asked = dialogs.size();
  EXPECT_TRUE(on_download(*host.app, finished));
  EXPECT_EQ(dialogs.size(), asked);
  EXPECT_EQ(testing::read_file(dir / "taken.wav"), "keep");
}

TEST(DownloadDialog, AllowsReplacingOnlyAFileTheUserAgreedToReplace) {
  HostApp host;
  ScratchDir dir;
  testing::write_file(dir / "taken.wav", "keep");
  // The answer equals the proposal: keeping it is a choice like any other.
  for (const fs::path& answer : {dir / "new.wav", dir / "taken.wav"}) {
    SCOPED_TRACE(answer.string());
    // Only taken.wav exists, so only that pass queues a confirming answer, and allow_overwrite
    // comes out true just for it.
    const bool taken = fs::exists(answer);
    host.backend->queue_save_answer(answer);
    if (taken) host.backend->queue_message_answer(true);
    fw::DownloadEvent event{.kind = fw::DownloadEvent::Kind::requested, .url = "blob:x", .destination = answer};
    EXPECT_TRUE(on_download(*host.app, event));
    EXPECT_EQ(event.destination, answer);
    EXPECT_EQ(event.allow_overwrite, taken) << "only a replace the user confirmed";
  }
}

} // namespace
} // namespace quill
