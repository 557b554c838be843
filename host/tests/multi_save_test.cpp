/*
 * Tests the multi-save feature at three levels. safe_name_components turns a page-supplied
 * relative name into cleaned path pieces; numbered_name and write_new_file place bytes in a chosen
 * folder without replacing anything or leaving that folder; and the multi_save_begin,
 * multi_save_file and multi_save_end commands are called through HostApp as the page would call
 * them. The commands need an order: begin asks for a folder and, when one is chosen, holds it in
 * MultiSaveState; file writes only while a folder is held; end opens the folder and lets it go.
 * Tests queue the folder answer on the backend before begin, and a begin with nothing queued
 * resolves false, as a cancel would.
 */
#include "host_app.hpp"
#include "multisave/folder_writer.hpp"
#include "multisave/safe_name.hpp"
#include "scratch_dir.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

namespace quill {
namespace {

using testing::HostApp;
using testing::read_file;
using testing::rejected;
using testing::resolved;
using testing::ScratchDir;
using testing::write_file;

namespace fs = std::filesystem;
using Pieces = std::vector<std::string>;

// Copies each char of the text into a byte vector, used as file content; an empty string gives an
// empty vector, which still writes an empty file (the "empty.wav" case below).
std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

TEST(MultiSaveNames, CleanRelativeNamesIntoPiecesBelowTheFolder) {
  const std::pair<std::string, Pieces> cases[] = {
      {"vocals.wav", {"vocals.wav"}},
      {"Song/Drums: kick?.wav", {"Song", "Drums- kick-.wav"}},
      {"../../x.wav", {"x.wav"}},
      {"/x.wav", {"x.wav"}},
      {"a/../x.wav", {"a", "x.wav"}},
      {R"(C:\temp\x.wav)", {"C-", "temp", "x.wav"}},
      {"  my  song .wav \t", {"my  song .wav"}},
      {"a\"*<>|b", {"a-----b"}},
      {"\u3000wide\u00a0", {"wide"}},
      {"./x.wav", {".", "x.wav"}},
      // Control characters (C0, DEL, C1) become "-" before any comparison, so
      // what is compared is what the system call sees.
      {"ctl\x01.wav", {"ctl-.wav"}},
      {std::string("..\0x/evil.wav", 13), {"..-x", "evil.wav"}},
      {std::string("..\0/..\0/evil.wav", 16), {"..-", "..-", "evil.wav"}},
      {"\x1b[2J\x7f.wav", {"-[2J-.wav"}},
      {"a\u0085b\u009b.wav", {"a-b-.wav"}},
      {"\t..\u0085/ .\r\n/x.wav", {".", "x.wav"}},
      {"\u2003..\u00a0/x.wav", {"x.wav"}},
      {"///", {}},
      {" / \\ ", {}},
      {"..", {}},
      {"", {}},
  };
  for (const auto& [name, pieces] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(safe_name_components(name), pieces);
  }
}

TEST(MultiSaveNames, TakenNamesGetTheNextNumber) {
  // The number goes before the last extension, so "a.b.c" with 2 gives "a.b 2.c". ".hidden" counts
  // as having no extension, so the number goes at the end. An empty name becomes "file n".
  const std::tuple<std::string, unsigned, std::string> cases[] = {
      {"vocals.wav", 2, "vocals 2.wav"}, {"vocals.wav", 3, "vocals 3.wav"}, {"README", 2, "README 2"},
      {".hidden", 2, ".hidden 2"},       {"a.b.c", 2, "a.b 2.c"},           {"", 2, "file 2"},
  };
  for (const auto& [name, n, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(numbered_name(name, n), expected);
  }
}

TEST(MultiSaveWriter, NeverReplacesAndNumbersTakenNames) {
  ScratchDir folder;
  write_file(folder / "vocals.wav", "old");
  fs::create_directory(folder / "drums.wav"); // a folder takes the name too
  // Cases run in order and build on each other: the second "vocals.wav" gets 3 because the first
  // took "vocals 2.wav", and the second Song case gets " 2" because the first created the file.
  // The missing "Song" folder is created on the way, and the returned path is the one actually
  // written.
  const std::tuple<Pieces, std::string, std::string> cases[] = {
      {{"vocals.wav"}, "vocals 2.wav", "v2"},
      {{"vocals.wav"}, "vocals 3.wav", "v3"},
      {{"drums.wav"}, "drums 2.wav", "d"},
      {{"Song", "Drums- kick-.wav"}, "Song/Drums- kick-.wav", "k"},
      {{"Song", "Drums- kick-.wav"}, "Song/Drums- kick- 2.wav", "k2"},
      {{"empty.wav"}, "empty.wav", ""},
  };
  for (const auto& [pieces, written, content] : cases) {
    SCOPED_TRACE(written);
    EXPECT_EQ(write_new_file(folder.path(), pieces, bytes_of(content)).value(), folder / written);
    EXPECT_EQ(read_file(folder / written), content);
  }
  // The file that was there before keeps its content, so no case replaced it.
  EXPECT_EQ(read_file(folder / "vocals.wav"), "old");
}

TEST(MultiSaveWriter, StaysInsideTheFolderPastSymbolicLinks) {
  ScratchDir folder, outside;
  // Pieces that would name something else than themselves are refused.
  const fs::path inner = outside / "inner";
  fs::create_directory(inner);
  // In each of these pieces, a NUL would cut the name the system call sees (to ".." or "y.wav"),
  // or ".." and "/" would leave `inner`. Each must fail without creating anything; since `inner`
  // sits inside `outside`, an escape would land a file beside it.
  for (const Pieces& pieces : {Pieces{std::string("..\0x", 4), "y.wav"}, Pieces{"..", "y.wav"},
                               Pieces{"a/../..", "y.wav"}, Pieces{std::string("y.wav\0", 6)}}) {
    SCOPED_TRACE(pieces.front());
    EXPECT_FALSE(write_new_file(inner, pieces, bytes_of("y")));
  }
  EXPECT_TRUE(fs::is_empty(inner));
  // Removing `inner` leaves `outside` empty, so the check at the end covers only writes through
  // the links.
  fs::remove(inner);

  fs::create_directory_symlink(outside.path(), folder / "link");
  // "link" points at the other folder as a whole; "x.wav" is a dangling link whose target would be
  // created if it were followed.
  fs::create_symlink(outside / "x.wav", folder / "x.wav"); // dangling, pointing out

  // A linked folder piece is refused rather than followed.
  EXPECT_FALSE(write_new_file(folder.path(), {"link", "y.wav"}, bytes_of("y")));
  // "../../x.wav" cleans to {"x.wav"}, and the dangling link counts as taking that name, so the
  // write goes to "x 2.wav" next to it.
  EXPECT_EQ(write_new_file(folder.path(), safe_name_components("../../x.wav"), bytes_of("x")).value(),
            folder / "x 2.wav");
  EXPECT_TRUE(fs::is_empty(outside.path())) << "nothing was written through a link";
  EXPECT_TRUE(fs::is_symlink(folder / "x.wav"));
}

TEST(MultiSaveWriter, ErrorsShowNamesEscapedOnOneLine) {
  ScratchDir folder;
  write_file(folder / "taken\n\x1b[2J", "a file, not a folder");
  const auto written = write_new_file(folder.path(), {"taken\n\x1b[2J", "x.wav"}, bytes_of("x"));
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().find(R"("taken\n\u001b[2J")"), std::string::npos) << written.error();
}

TEST(MultiSaveWriter, AFailedWriteRemovesItsPartialFile) {
  ScratchDir folder;
  rlimit previous{};
  // The file size limit drops to 4 bytes so the 20-byte write fails partway. SIGXFSZ is ignored so
  // the write returns an error instead of the signal ending the test process. Both are restored
  // before any check, so a failed EXPECT cannot leave them changed.
  getrlimit(RLIMIT_FSIZE, &previous);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = previous;
  small.rlim_cur = 4;
  setrlimit(RLIMIT_FSIZE, &small);
  const auto written = write_new_file(folder.path(), {"big.wav"}, bytes_of("more than four bytes"));
  setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(written);
  // The partly written file must be removed, not left at 4 bytes.
  EXPECT_FALSE(fs::exists(folder / "big.wav"));
}

TEST(MultiSaveCommands, BeginFileEndThroughThePage) {
  HostApp host;
  ScratchDir folder;
  const auto& dialogs = host.backend->dialogs();

  // Nothing begun, or begun and cancelled: files are refused.
  EXPECT_EQ(host.call("multi_save_file", {{"filename", "vocals.wav"}, {"data", "QUJD"}}), resolved(false));
  // With no answer queued, begin shows one folder dialog and resolves false, and files stay
  // refused.
  EXPECT_EQ(host.call("multi_save_begin", {{"count", 3}}), resolved(false));
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].kind, "folder");
  EXPECT_EQ(dialogs[0].title, "Choose a folder for your stems");
  EXPECT_EQ(host.call("multi_save_file", {{"filename", "vocals.wav"}, {"data", "QUJD"}}), resolved(false));

  host.backend->queue_folder_answer(folder.path());
  EXPECT_EQ(host.call("multi_save_begin"), resolved(true));
  // Data is base64: " UklGRg==\n" decodes to "RIFF" with its surrounding whitespace accepted, and
  // "QUJD" decodes to "ABC". A "data:" URL is refused, as is a name that cleans to no pieces. A
  // missing filename rejects with the argument error instead of resolving false.
  const std::pair<nlohmann::json, nlohmann::json> calls[] = {
      {{{"filename", "vocals.wav"}, {"data", " UklGRg==\n"}}, resolved(true)},
      {{{"filename", "vocals.wav"}, {"data", "QUJD"}}, resolved(true)},
      {{{"filename", "../../escape.wav"}, {"data", "QUJD"}}, resolved(true)},
      {{{"filename", "Song/Drums: kick?.wav"}, {"data", ""}}, resolved(true)},
      {{{"filename", "bad.wav"}, {"data", "data:audio/wav;base64,QUJD"}}, resolved(false)},
      {{{"filename", " / .. / "}, {"data", "QUJD"}}, resolved(false)},
      {{{"data", "QUJD"}},
       rejected("invalid args `filename` for command `multi_save_file`: command multi_save_file missing required key "
                "filename")},
  };
  for (const auto& [args, reply] : calls) {
    SCOPED_TRACE(args.dump());
    EXPECT_EQ(host.call("multi_save_file", args), reply);
  }
  EXPECT_EQ(read_file(folder / "vocals.wav"), "RIFF");
  EXPECT_EQ(read_file(folder / "vocals 2.wav"), "ABC");
  EXPECT_EQ(read_file(folder / "escape.wav"), "ABC");
  EXPECT_TRUE(fs::exists(folder / "Song" / "Drums- kick-.wav"));
  EXPECT_FALSE(fs::exists(folder / "bad.wav"));

  EXPECT_EQ(host.call("multi_save_end"), resolved(nullptr));
  EXPECT_EQ(host.backend->opened_uris(), std::vector<std::string>{"file://" + folder.path().string()});
  EXPECT_EQ(host.call("multi_save_file", {{"filename", "late.wav"}, {"data", "QUJD"}}), resolved(false));
  EXPECT_EQ(host.call("multi_save_end"), resolved(nullptr));
  EXPECT_EQ(host.backend->opened_uris().size(), 1u) << "an end without a folder opens nothing";

  // A cancelled begin also ends a multi-save in progress.
  host.backend->queue_folder_answer(folder.path());
  EXPECT_EQ(host.call("multi_save_begin"), resolved(true));
  // This second begin has no answer queued, so its cancel also ends the multi-save that the first
  // one started.
  EXPECT_EQ(host.call("multi_save_begin"), resolved(false));
  EXPECT_EQ(host.call("multi_save_file", {{"filename", "x.wav"}, {"data", "QUJD"}}), resolved(false));
}

TEST(MultiSaveCommands, NamesWithControlCharactersStayInsideTheFolder) {
  HostApp host;
  ScratchDir outer;
  const fs::path chosen = outer / "a" / "chosen";
  fs::create_directories(chosen);
  host.backend->queue_folder_answer(chosen);
  ASSERT_EQ(host.call("multi_save_begin"), resolved(true));
  for (const std::string& name : {std::string("..\0x/evil.wav", 13), std::string("..\0/..\0/evil.wav", 16),
                                 std::string("..\0", 3) + "/x.wav"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(host.call("multi_save_file", {{"filename", name}, {"data", "QUJD"}}), resolved(true));
  }
  std::vector<std::string> files;
  // Listing starts two levels above the chosen folder, so a file escaping by up to two levels
  // would show up here. The NUL next to ".." turns each such piece into an ordinary "..-" folder
  // inside "chosen".
  for (const auto& entry : fs::recursive_directory_iterator(outer.path()))
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), outer.path()).string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"a/chosen/..-/..-/evil.wav", "a/chosen/..-/x.wav", "a/chosen/..-x/evil.wav"}));
}

TEST(MultiSaveCommands, APoisonedLockRejects) {
  HostApp host;
  try {
    // The exception is thrown while the guard holds the folder lock, which poisons it; after that,
    // every command must reject with the poisoned-lock message.
    auto guard = host.app->state<MultiSaveState>().folder.lock();
    throw std::runtime_error("failed inside");
  } catch (const std::runtime_error&) {
  }
  const auto poisoned = rejected("poisoned lock: another task failed inside");
  EXPECT_EQ(host.call("multi_save_begin"), poisoned);
  EXPECT_EQ(host.call("multi_save_file", {{"filename", "x.wav"}, {"data", "QUJD"}}), poisoned);
  EXPECT_EQ(host.call("multi_save_end"), poisoned);
}

} // namespace
} // namespace quill
