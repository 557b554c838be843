// Downloads a page starts in the real window (GTK + WebKitGTK under Xvfb):
// the file goes where the save dialog's answer says, every time.
#include "lib/run.hpp"
#include "quill/context/context.hpp"
#include "quill/framework/gtk.backend.hpp"
#include "forwarding_backend.hpp"
#include "real_window.hpp"
#include "scratch_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quill {
namespace {

using testing::read_file;
using testing::write_file;
namespace fs = std::filesystem;

constexpr const char* downloaded = "RIFF-new-download";

/// The GTK back-end with the user's side of the save dialog played: the user
/// keeps the proposed name in the proposed folder (and so confirms replacing
/// a file that is there, as the dialog asks).
class KeepTheProposedName final : public testing::ForwardingBackend {
public:
  /// `asked` collects the proposed names; it outlives the back-end.
  KeepTheProposedName(std::unique_ptr<fw::Backend> inner, std::vector<std::string>& asked)
      : ForwardingBackend(std::move(inner)), m_asked(asked) {}

  std::optional<fs::path> save_dialog(const fw::SaveDialogOptions& options, fw::NativeWindow*) override {
    m_asked.push_back(options.default_name);
    return download_dir() / options.default_name;
  }

private:
  std::vector<std::string>& m_asked;
};

/// A home of its own, with or without a configured download folder; set
/// before GLib reads (and keeps) these places.
class ScratchHome {
public:
  explicit ScratchHome(bool download_folder_configured) {
    fs::create_directories(home() / "Downloads");
    fs::create_directories(m_dir / "config");
    fs::create_directories(m_dir / "runtime");
    if (download_folder_configured) {
      fs::create_directories(m_dir / "dl");
      write_file(m_dir / "config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"" + (m_dir / "dl").string() + "\"\n");
    }
    setenv("HOME", home().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (m_dir / "runtime").c_str(), 1);
  }
  fs::path home() const { return m_dir / "home"; }
  fs::path configured_downloads() const { return m_dir / "dl"; }

private:
  testing::ScratchDir m_dir;
};

/// Runs the host on the download page until `target` holds the download (or
/// the scenario times out). The names the dialog proposed.
std::vector<std::string> download_into(const fs::path& target) {
  const auto origin = fw::parse_url(context::web_origin());
  EXPECT_TRUE(origin && origin->scheme == "http" && !origin->port.empty())
      << "build with QUILL_WEB_ORIGIN pointing at the local stand-in (tools/test.sh does)";
  testing::PageServer fallback(*origin);
  const std::string page = std::string(context::web_origin()) + "/__test/pages/download.html";

  std::vector<std::string> asked;
  RunOptions options;
  options.make_backend = [&]() -> fw::Result<std::unique_ptr<fw::Backend>> {
    auto gtk = fw::make_gtk_backend();
    if (!gtk) return fw::make_error(gtk.error());
    return std::unique_ptr<fw::Backend>(std::make_unique<KeepTheProposedName>(std::move(gtk).value(), asked));
  };
  const auto scenario = testing::run_on_page(std::move(options), page, [&](fw::App&) {
    return std::vector<testing::Scenario::Step>{[&] { return read_file(target) == downloaded; }};
  });
  EXPECT_TRUE(scenario && !scenario->timed_out()) << "no download arrived at " << target;
  return asked;
}

TEST(RealWindowDownload, KeepingTheProposedNameSavesThere) {
  ScratchHome place(true);
  const fs::path target = place.configured_downloads() / "vocals_stem.wav";
  EXPECT_EQ(download_into(target), std::vector<std::string>{"vocals_stem.wav"});
  EXPECT_EQ(read_file(target), downloaded);
}

TEST(RealWindowDownload, KeepingTheProposedNameReplacesTheFileTheUserAgreedToReplace) {
  ScratchHome place(true);
  const fs::path target = place.configured_downloads() / "vocals_stem.wav";
  write_file(target, "an older download");
  download_into(target);
  EXPECT_EQ(read_file(target), downloaded);
}

TEST(RealWindowDownload, WithoutADownloadFolderNothingElseIsTouched) {
  ScratchHome place(false);
  write_file(place.home() / "vocals_stem.wav", "an unrelated file");
  const fs::path target = place.home() / "Downloads" / "vocals_stem.wav";
  download_into(target);
  EXPECT_EQ(read_file(target), downloaded);
  EXPECT_EQ(read_file(place.home() / "vocals_stem.wav"), "an unrelated file");
}

} // namespace
} // namespace quill
