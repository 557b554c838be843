// Downloads a page starts in the real window (GTK + WebKitGTK under Xvfb):
// the save dialog starts in the download folder, and the file goes where its
// answer says, every time.
#include "lib/run.hpp"
#include "quill/context/context.hpp"
#include "quill/framework/gtk.backend.hpp"
#include "forwarding_backend.hpp"
#include "real_window.hpp"
#include "scratch_dir.hpp"
#include "x_input.hpp"
#include "x_window.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>

namespace quill {
namespace {

using testing::read_file;
using testing::write_file;
namespace fs = std::filesystem;

constexpr const char* downloaded = "RIFF-new-download";

/// The GTK back-end with the user's side of the save dialog played: the user
/// keeps the proposed name in the folder the dialog starts in (and so confirms
/// replacing a file that is there, as the dialog asks).
class KeepTheProposedName final : public testing::ForwardingBackend {
public:
  /// `asked` collects the proposed names; it outlives the back-end.
  KeepTheProposedName(std::unique_ptr<fw::Backend> inner, std::vector<std::string>& asked)
      : ForwardingBackend(std::move(inner)), m_asked(asked) {}

  std::optional<fs::path> save_dialog(const fw::SaveDialogOptions& options, fw::NativeWindow*) override {
    m_asked.push_back(options.default_name);
    return options.start_dir / options.default_name;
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

/// Runs the host on the download page with `options` until `target` holds the
/// download (or the scenario times out), after `steps`.
void download_into(const fs::path& target, RunOptions options, std::vector<testing::Scenario::Step> steps = {}) {
  const auto origin = fw::parse_url(context::web_origin());
  EXPECT_TRUE(origin && origin->scheme == "http" && !origin->port.empty())
      << "build with QUILL_WEB_ORIGIN pointing at the local stand-in (tools/test.sh does)";
  testing::PageServer fallback(*origin);
  const std::string page = std::string(context::web_origin()) + "/__test/pages/download.html";
  steps.push_back([&] { return read_file(target) == downloaded; });
  const auto scenario = testing::run_on_page(std::move(options), page, [&](fw::App&) { return steps; });
  EXPECT_TRUE(scenario && !scenario->timed_out())
      << "no download arrived at " << target << " (stopped at step " << (scenario ? scenario->reached() : 0) << ")";
}

/// As `download_into`, the user keeping the proposed name. The names the dialog proposed.
std::vector<std::string> download_into(const fs::path& target) {
  std::vector<std::string> asked;
  RunOptions options;
  options.make_backend = [&]() -> fw::Result<std::unique_ptr<fw::Backend>> {
    auto gtk = fw::make_gtk_backend();
    if (!gtk) return fw::make_error(gtk.error());
    return std::unique_ptr<fw::Backend>(std::make_unique<KeepTheProposedName>(std::move(gtk).value(), asked));
  };
  download_into(target, std::move(options));
  return asked;
}

/// GTK's critical messages while it lives (they are only printed otherwise).
class CriticalLog {
public:
  CriticalLog() {
    for (const char* domain : {"Gtk", "Gdk", "GLib-GObject"})
      m_handlers.emplace_back(domain, g_log_set_handler(domain, G_LOG_LEVEL_CRITICAL, &CriticalLog::record, this));
  }
  ~CriticalLog() {
    for (const auto& [domain, id] : m_handlers) g_log_remove_handler(domain, id);
  }
  const std::vector<std::string>& lines() const { return m_lines; }

private:
  static void record(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer self) {
    static_cast<CriticalLog*>(self)->m_lines.push_back(std::string(domain) + ": " + message);
  }
  std::vector<std::pair<const char*, guint>> m_handlers;
  std::vector<std::string> m_lines;
};

/// The save dialog on the screen, or null.
GtkWidget* shown_file_chooser() {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next)
    if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_mapped(GTK_WIDGET(item->data)))
      found = GTK_WIDGET(item->data);
  g_list_free(windows);
  return found;
}

std::string text_of(gchar* owned) {
  std::string text = owned ? owned : "";
  g_free(owned);
  return text;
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

// The real dialog, titled as desktop programs title theirs, answered with the Enter key as a user does.
TEST(RealWindowDownload, TheSaveDialogStartsInTheDownloadFolderAndEnterSavesWithoutCriticals) {
  ScratchHome place(true);
  const fs::path target = place.configured_downloads() / "vocals_stem.wav";
  CriticalLog criticals;
  std::string folder, name, title;
  RunOptions options;
  options.make_backend = fw::make_gtk_backend;
  download_into(target, std::move(options),
                {[&] {
                   // The chooser reads its folder asynchronously: empty until it has.
                   GtkWidget* dialog = shown_file_chooser();
                   if (dialog == nullptr) return false;
                   folder = text_of(gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog)));
                   name = text_of(gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(dialog)));
                   title = testing::x_window_name(dialog);
                   const GdkPoint corner = testing::screen_origin(dialog);
                   testing::move_pointer(corner.x + 40, corner.y + 40);
                   return !folder.empty();
                 },
                 [&] {
                   GtkWidget* dialog = shown_file_chooser();
                   if (dialog == nullptr || !gtk_window_is_active(GTK_WINDOW(dialog))) return false;
                   testing::press_key(GDK_KEY_Return, true);
                   return true;
                 },
                 [&] {
                   testing::press_key(GDK_KEY_Return, false);
                   return true;
                 }});
  EXPECT_EQ(folder, place.configured_downloads().string());
  EXPECT_EQ(name, "vocals_stem.wav");
  EXPECT_EQ(title, "Save File") << "what the window manager shows";
  EXPECT_EQ(read_file(target), downloaded);
  EXPECT_EQ(criticals.lines(), std::vector<std::string>{});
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
