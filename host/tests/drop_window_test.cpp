// Files dropped on the real window (GTK + WebKitGTK under Xvfb), dragged with a real pointer
// (XTest) from another program's GTK drag source, as from a file manager: a drop outside a
// page's drop zone replaces nothing, the drop zone gets its drop, and a song dropped there opens
// its preview; a page's own drag of a file address hands the page nothing.
#include "lib/run.hpp"
#include "quill/context/context.hpp"
#include "quill/framework/gtk.backend.hpp"
#include "file_drag.hpp"
#include "forwarding_backend.hpp"
#include "real_window.hpp"
#include "scratch_dir.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <httplib.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>

namespace quill {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Scenario;
using testing::DragSourceProcess;
using testing::drag_file;
using testing::taken_where;

/// What the main window's browser control does while armed: the local files it was asked to
/// open (seen before any handler decides) and the loads it started.
class NavigationWatch {
public:
  /// A step that arms the watch.
  Scenario::Step arm() {
    return [this] {
      m_view = testing::shown_web_view();
      if (m_view == nullptr) return false;
      m_loads = g_signal_connect(m_view, "load-changed", G_CALLBACK(&NavigationWatch::on_load), this);
      m_hook = g_signal_add_emission_hook(g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0,
                                          &NavigationWatch::on_decide, this, nullptr);
      return true;
    };
  }
  /// A step that disarms it (before the window goes).
  Scenario::Step disarm() {
    return [this] {
      if (m_view != nullptr) g_signal_handler_disconnect(m_view, m_loads);
      if (m_hook != 0)
        g_signal_remove_emission_hook(g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), m_hook);
      m_view = nullptr;
      m_hook = 0;
      return true;
    };
  }
  int files_asked() const { return m_files_asked; }
  int loads_started() const { return m_loads_started; }

private:
  static void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    if (event == WEBKIT_LOAD_STARTED) ++static_cast<NavigationWatch*>(self)->m_loads_started;
  }
  static gboolean on_decide(GSignalInvocationHint*, guint count, const GValue* values, gpointer self) {
    if (count < 3 || g_value_get_enum(&values[2]) != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return TRUE;
    auto* decision = WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&values[1]));
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri != nullptr && g_str_has_prefix(uri, "file:")) ++static_cast<NavigationWatch*>(self)->m_files_asked;
    return TRUE; // stay
  }
  GtkWidget* m_view = nullptr;
  gulong m_loads = 0;
  gulong m_hook = 0;
  int m_files_asked = 0;
  int m_loads_started = 0;
};

/// `steps`, skipped as a whole when `done` holds as they begin.
std::vector<Scenario::Step> unless(std::function<bool()> done, std::vector<Scenario::Step> steps) {
  auto skip = std::make_shared<bool>(false);
  std::vector<Scenario::Step> guarded;
  for (std::size_t i = 0; i < steps.size(); ++i)
    guarded.push_back([i, skip, done, step = std::move(steps[i])] {
      if (i == 0) *skip = done();
      return *skip || step();
    });
  return guarded;
}

/// `testing::eval_until` keeping its last value itself.
Scenario::Step eval_until_held(fw::App& app, std::string script, std::function<bool(const json&)> ready) {
  auto value = std::make_shared<json>();
  return [value, step = testing::eval_until(app, std::move(script), std::move(ready), *value)] { return step(); };
}

/// Steps that go to the page and back twice.
std::vector<Scenario::Step> settle(fw::App& app) {
  std::vector<Scenario::Step> steps;
  for (int i = 0; i < 2; ++i) steps.push_back(eval_until_held(app, "true", [](const json& v) { return v == true; }));
  return steps;
}

/// `value`'s member `key`, null when it has none.
json field(const json& value, const char* key) { return value.is_object() ? value.value(key, json()) : json(); }

/// `seconds` of a stereo 44.1 kHz tone made with sox, encoded with lame when `path` names an MP3.
void make_song(const fs::path& path, int seconds) {
  const bool mp3 = path.extension() == ".mp3";
  const fs::path wav = mp3 ? path.parent_path() / "encoding.wav" : path;
  const auto run = [](std::vector<std::string> argv) {
    std::vector<gchar*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    gint status = -1;
    ASSERT_TRUE(g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr,
                             &status, nullptr) && g_spawn_check_wait_status(status, nullptr))
        << argv[0] << " failed";
  };
  run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.string(), "synth", std::to_string(seconds), "sine",
       "440", "gain", "-6"});
  if (mp3) run({"lame", "--quiet", wav.string(), path.string()});
}

/// The GTK back-end, recording each drop that the main window reports to the framework.
class RecordingDrops final : public testing::ForwardingBackend {
public:
  RecordingDrops(std::unique_ptr<fw::Backend> inner, std::vector<fw::FileDrop>& drops)
      : ForwardingBackend(std::move(inner)), m_drops(drops) {}
  fw::Result<std::unique_ptr<fw::NativeWindow>> create_window(const fw::WindowOptions& options,
                                                              fw::WindowCallbacks callbacks) override {
    callbacks.on_file_drop = [&drops = m_drops, report = callbacks.on_file_drop](const fw::FileDrop& drop) {
      if (!drop.paths.empty()) drops.push_back(drop); // a new drag first ends the last grant, empty
      report(drop);
    };
    return ForwardingBackend::create_window(options, std::move(callbacks));
  }

private:
  std::vector<fw::FileDrop>& m_drops;
};

/// Runs `steps` on `page` in the real host with a drag source for `song`; `drops` collects the
/// drops the window reported.
std::unique_ptr<Scenario> run_with_source(const std::string& page, std::unique_ptr<DragSourceProcess>& source,
                                          const fs::path& song, std::function<std::vector<Scenario::Step>(fw::App&)> steps,
                                          std::vector<fw::FileDrop>* drops = nullptr) {
  RunOptions options;
  options.make_backend = [drops]() -> fw::Result<std::unique_ptr<fw::Backend>> {
    auto gtk = fw::make_gtk_backend();
    if (!gtk || drops == nullptr) return gtk;
    return std::unique_ptr<fw::Backend>(std::make_unique<RecordingDrops>(std::move(gtk).value(), *drops));
  };
  return testing::run_on_page(std::move(options), page, [&](fw::App& app) {
    std::vector<Scenario::Step> all{[&source, song] {
      source = std::make_unique<DragSourceProcess>(QUILL_DRAG_SOURCE_PATH, song);
      return true;
    }};
    for (auto& step : steps(app)) all.push_back(std::move(step));
    all.push_back([&source] {
      source.reset();
      return true;
    });
    return all;
  });
}

void append(std::vector<Scenario::Step>& steps, std::vector<Scenario::Step> more) {
  for (auto& step : more) steps.push_back(std::move(step));
}

/// Each test: the stand-in's origin, a scratch folder for the songs, and a runtime folder of its own.
class RealWindowDrop : public ::testing::Test {
protected:
  void SetUp() override {
    origin = fw::parse_url(context::web_origin());
    ASSERT_TRUE(origin && origin->scheme == "http" && !origin->port.empty())
        << "build with QUILL_WEB_ORIGIN pointing at the local stand-in (tools/test.sh does)";
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  }

  /// Whether the stand-in serves the web application itself, which the application's page needs.
  bool serves_the_application() const {
    httplib::Client web(origin->host, std::stoi(origin->port));
    const auto main_script = web.Get("/src/main.js");
    return main_script && main_script->status == 200;
  }

  std::optional<fw::Url> origin;
  testing::ScratchDir dir;
  testing::ScratchDir runtime;
};

TEST_F(RealWindowDrop, AFileDroppedBesideAPagesDropZoneReplacesNothing) {
  testing::PageServer fallback(*origin);
  make_song(dir / "song.wav", 1);
  const std::string page = std::string(context::web_origin()) + "/__test/pages/drop.html";
  constexpr const char* state_script =
      "({token: window.pageToken || null, over: window.dragoverAt || null, zoneDrops: window.zoneDrops || 0})";

  std::unique_ptr<DragSourceProcess> source;
  NavigationWatch watch;
  json first, over_page, over_zone, last, blank_title;
  std::string url_after;
  gchar* blank_uri = g_filename_to_uri(QUILL_TEST_PAGES_DIR "/blank.html", nullptr, nullptr);
  const std::string blank = blank_uri;
  g_free(blank_uri);
  int loads_after_drop = -1;
  const auto scenario = run_with_source(page, source, dir / "song.wav", [&](fw::App& app) {
    std::vector<Scenario::Step> steps{
        testing::eval_until(app, state_script, [](const json& s) { return field(s, "token").is_number(); }, first),
        watch.arm()};
    // Beside the zone, where the page leaves the drop to the browser, which asks the window to
    // open the file. WebKitGTK lets some drops end as a drag-leave: such a drag is made again.
    for (int attempt = 0; attempt < 5; ++attempt) {
      auto drag = drag_file(source, [] { return GdkPoint{100, 100}; },
                            taken_where(source, testing::eval_until(app, state_script, [](const json& s) {
                              return field(s, "over") == "page";
                            }, over_page)));
      append(drag, settle(app));
      append(steps, unless([&] { return watch.files_asked() > 0; }, std::move(drag)));
    }
    // Asked: a load it started is reported before the page answers twice more.
    steps.push_back([&] { return watch.files_asked() > 0; });
    append(steps, settle(app));
    steps.push_back([&] {
      loads_after_drop = watch.loads_started();
      return true;
    });
    // On the zone, which takes the drop. (This WebKitGTK gives the page no File for a dropped
    // file: upstream's fix for CVE-2025-13947.)
    append(steps, drag_file(source, [] { return GdkPoint{620, 320}; },
                            taken_where(source, testing::eval_until(app, state_script, [](const json& s) {
                              return field(s, "over") == "zone";
                            }, over_zone))));
    steps.push_back(testing::eval_until(app, state_script, [](const json& s) { return field(s, "zoneDrops") == 1; }, last));
    steps.push_back([&] {
      url_after = app.get_window("main")->url();
      return true;
    });
    steps.push_back(watch.disarm());
    // A local file the program itself opens still opens.
    steps.push_back([&] {
      app.get_window("main")->navigate(blank);
      return true;
    });
    steps.push_back(testing::eval_until(app, "document.title", [](const json& t) { return t == "Blank test page"; },
                                        blank_title));
    return steps;
  });

  ASSERT_TRUE(scenario);
  EXPECT_FALSE(scenario->timed_out()) << "stopped at step " << scenario->reached() << "; page: " << last.dump()
                                      << " " << over_zone.dump() << " " << over_page.dump();
  EXPECT_EQ(blank_title, "Blank test page");
  EXPECT_EQ(loads_after_drop, 0) << "the drop beside the zone started a load";
  EXPECT_EQ(last["zoneDrops"], 1);
  EXPECT_EQ(last["token"], first["token"]) << "the page was replaced";
  EXPECT_EQ(url_after, page);
}

// The application's own page on its upload screen: the document refuses a file dragged
// beside the drop zone (no drop, a "none" effect), and the zone still takes its drop.
TEST_F(RealWindowDrop, TheUploadScreenRefusesAFileBesideItsDropZone) {
  if (!serves_the_application()) GTEST_SKIP() << "needs the stand-in serving the web application";
  make_song(dir / "song.wav", 1);
  // Shows the upload screen once, then records the last dragover and drop the window saw
  // (after the page's own listeners) and where the drop zone is.
  constexpr const char* state_script = R"js((function () {
    if (!window.app || typeof window.showQuillorbitApp !== 'function') return null;
    if (!window.__drops) {
      window.__drops = { token: Math.random(), over: null, drop: null };
      var record = function (event) {
        var zone = document.getElementById('dropzone');
        window.__drops[event.type === 'drop' ? 'drop' : 'over'] = {
          inZone: !!zone && zone.contains(event.target), prevented: event.defaultPrevented,
          effect: event.dataTransfer ? event.dataTransfer.dropEffect : null };
      };
      window.addEventListener('dragover', record);
      window.addEventListener('drop', record);
      window.showQuillorbitApp();
    }
    var box = document.getElementById('dropzone').getBoundingClientRect();
    var centre = { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };
    var atCentre = document.elementFromPoint(centre.x, centre.y);
    return { token: window.__drops.token, over: window.__drops.over, drop: window.__drops.drop, zone: centre,
             shown: !!atCentre && document.getElementById('dropzone').contains(atCentre) };
  })())js";

  std::unique_ptr<DragSourceProcess> source;
  json first, over_page, over_zone, last;
  const auto scenario = run_with_source(std::string(context::web_origin()) + "/", source, dir / "song.wav",
                                        [&](fw::App& app) {
    std::vector<Scenario::Step> steps{
        testing::eval_until(app, state_script, [](const json& s) { return field(s, "shown") == true; }, first)};
    append(steps, drag_file(source, [] { return GdkPoint{8, 8}; },
                            testing::eval_until(app, state_script, [](const json& s) {
                              return field(field(s, "over"), "inZone") == false;
                            }, over_page)));
    append(steps, drag_file(source, [&] { return GdkPoint{first["zone"]["x"].get<int>(), first["zone"]["y"].get<int>()}; },
                            taken_where(source, testing::eval_until(app, state_script, [](const json& s) {
                              return field(field(s, "over"), "inZone") == true;
                            }, over_zone))));
    steps.push_back(testing::eval_until(app, state_script, [](const json& s) {
      return field(field(s, "drop"), "inZone") == true;
    }, last));
    return steps;
  });

  ASSERT_TRUE(scenario);
  EXPECT_FALSE(scenario->timed_out()) << "stopped at step " << scenario->reached() << "; page: " << last.dump()
                                      << " " << over_zone.dump() << " " << over_page.dump();
  EXPECT_EQ(over_page["over"], json::parse(R"({"inZone": false, "prevented": true, "effect": "none"})"));
  EXPECT_EQ(field(field(last, "drop"), "prevented"), true) << "the drop zone did not take the drop";
  EXPECT_EQ(field(last, "token"), first["token"]) << "the page was replaced";
}


// The application's own page on its upload screen, with songs dragged from another program: a
// drop beside the zone opens nothing; each song dropped on the zone opens its preview, as when
// picked (the page finds no File in the drop and takes the host's).
TEST_F(RealWindowDrop, ASongDroppedFromAnotherProgramOpensItsPreview) {
  if (!serves_the_application()) GTEST_SKIP() << "needs the stand-in serving the web application";
  const std::vector<fs::path> songs{dir / "song.wav", dir / "song.mp3", dir / "Déjà vu – ünïcode song.wav"};
  for (const auto& song : songs) make_song(song, 3);
  // Shows the upload screen once; then where the drop zone is, where the last dragover was, and
  // what the file panel shows.
  constexpr const char* state_script = R"js((function () {
    if (!window.app || typeof window.showQuillorbitApp !== 'function') return null;
    if (!window.__intake) {
      window.__intake = { over: null };
      window.addEventListener('dragover', function (event) {
        window.__intake.over = document.getElementById('dropzone').contains(event.target) ? 'zone' : 'page';
      });
      window.showQuillorbitApp();
    }
    var zone = document.getElementById('dropzone');
    var box = zone.getBoundingClientRect();
    var centre = { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };
    var atCentre = document.elementFromPoint(centre.x, centre.y);
    return { zone: centre, shown: !!atCentre && zone.contains(atCentre), over: window.__intake.over,
             name: app.originalFile ? document.getElementById('fileName').textContent : null,
             duration: document.getElementById('fileDuration').textContent,
             preview: document.getElementById('audioContainer').classList.contains('active') };
  })())js";
  const auto zone_centre = [](const json& state) {
    return GdkPoint{state["zone"]["x"].get<int>(), state["zone"]["y"].get<int>()};
  };

  std::unique_ptr<DragSourceProcess> source;
  std::vector<fw::FileDrop> drops;
  json first, beside, after_beside;
  std::vector<json> previews(songs.size());
  bool granted_beside = true;
  const auto scenario = run_with_source(std::string(context::web_origin()) + "/", source, songs[0],
                                        [&](fw::App& app) {
    std::vector<Scenario::Step> steps{
        testing::eval_until(app, state_script, [](const json& s) { return field(s, "shown") == true; }, first)};
    append(steps, drag_file(source, [] { return GdkPoint{8, 8}; },
                            testing::eval_until(app, state_script, [](const json& s) {
                              return field(s, "over") == "page";
                            }, beside)));
    append(steps, settle(app));
    steps.push_back([&] {
      granted_beside = app.dropped_files().has_grant("main");
      return true;
    });
    steps.push_back(testing::eval_until(app, state_script, [](const json& s) { return s.is_object(); }, after_beside));
    for (std::size_t i = 0; i < songs.size(); ++i) {
      steps.push_back([&, i] {
        source->offer(songs[i]);
        return true;
      });
      append(steps, drag_file(source, [&] { return zone_centre(first); },
                              taken_where(source, eval_until_held(app, state_script, [](const json& s) {
                                return field(s, "over") == "zone";
                              }))));
      const std::string name = songs[i].filename().string();
      steps.push_back(testing::eval_until(app, state_script, [name](const json& s) {
        return field(s, "name") == name && field(s, "preview") == true && field(s, "duration") == "0:03";
      }, previews[i]));
      // Back to the drop zone for the next song.
      steps.push_back(eval_until_held(app, "window.__intake.over = null, app.resetApp(), true",
                                      [](const json& v) { return v == true; }));
      steps.push_back(eval_until_held(app, state_script, [](const json& s) {
        return field(s, "shown") == true && field(s, "name").is_null();
      }));
    }
    return steps;
  }, &drops);

  ASSERT_TRUE(scenario);
  EXPECT_FALSE(scenario->timed_out()) << "stopped at step " << scenario->reached() << "; page: " << beside.dump()
                                      << " " << previews[0].dump() << " " << previews[1].dump() << " "
                                      << previews[2].dump();
  EXPECT_FALSE(granted_beside) << "a drop the page refused grants nothing";
  EXPECT_TRUE(field(after_beside, "name").is_null()) << "the drop beside the zone opened a song";
  for (std::size_t i = 0; i < songs.size(); ++i) {
    SCOPED_TRACE(songs[i].filename().string());
    EXPECT_EQ(field(previews[i], "name"), songs[i].filename().string());
    EXPECT_EQ(field(previews[i], "duration"), "0:03");
  }
  ASSERT_EQ(drops.size(), songs.size()) << "one drop reported per song dropped on the zone";
  for (std::size_t i = 0; i < songs.size(); ++i) {
    EXPECT_FALSE(drops[i].from_this_program);
    EXPECT_EQ(drops[i].paths, std::vector<fs::path>{songs[i]});
  }
}

// A page drags a file address of its own (file:///etc/passwd in its text/uri-list) onto its drop
// zone with the real pointer: the window sees a drag of this program, grants nothing, and the
// page's request for the drop's files hands its file input none.
TEST_F(RealWindowDrop, APagesOwnDragOfAFileAddressHandsThePageNothing) {
  testing::PageServer fallback(*origin);
  make_song(dir / "song.wav", 1);
  const std::string page = std::string(context::web_origin()) + "/__test/pages/page-drag.html";

  std::unique_ptr<DragSourceProcess> source;
  std::vector<fw::FileDrop> drops;
  json ready, over, seen;
  bool granted = true;
  const auto scenario = run_with_source(page, source, dir / "song.wav", [&](fw::App& app) {
    std::vector<Scenario::Step> steps{
        testing::eval_until(app, "window.seen || null", [](const json& s) { return s.is_object(); }, ready)};
    append(steps, testing::drag_in_page([] { return GdkPoint{160, 160}; }, [] { return GdkPoint{620, 320}; },
                                        testing::eval_until(app, "window.seen", [](const json& s) {
                                          return field(s, "over") == true;
                                        }, over)));
    steps.push_back(testing::eval_until(app, "window.seen", [](const json& s) { return !field(s, "took").is_null(); },
                                        seen));
    steps.push_back([&] {
      granted = app.dropped_files().has_grant("main");
      return true;
    });
    return steps;
  }, &drops);

  ASSERT_TRUE(scenario);
  EXPECT_FALSE(scenario->timed_out()) << "stopped at step " << scenario->reached() << "; page: " << seen.dump()
                                      << " " << over.dump();
  EXPECT_EQ(field(seen, "drops"), 1);
  EXPECT_EQ(field(seen, "files"), 0);
  EXPECT_EQ(field(seen, "took"), false) << "the page got files of its own drag";
  EXPECT_EQ(field(seen, "picked"), 0);
  EXPECT_FALSE(granted);
  ASSERT_EQ(drops.size(), 1u) << "the window read the page's file list at the drop";
  EXPECT_TRUE(drops[0].from_this_program) << "the page's drag counted as another program's";
  EXPECT_EQ(drops[0].paths, std::vector<fs::path>{"/etc/passwd"});
}

}  // namespace
}  // namespace quill
