// Files dropped on the real window (GTK + WebKitGTK under Xvfb), dragged with a real pointer
// (XTest) from a GTK drag source in this process, as from a file manager: a drop outside a
// page's drop zone replaces nothing, and the drop zone still gets its drop.
#include "lib/run.hpp"
#include "quill/context/context.hpp"
#include "quill/framework/gtk.backend.hpp"
#include "real_window.hpp"
#include "scratch_dir.hpp"
#include "x_input.hpp"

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

/// A small window offering one file to a drag started in it with the first button.
class FileDragSource {
public:
  explicit FileDragSource(const fs::path& file) {
    char* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    m_uri = uri;
    g_free(uri);
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(m_window), 120, 120);
    gtk_window_move(GTK_WINDOW(m_window), 0, 0);
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(m_window), box);
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_source_add_uri_targets(box);
    g_signal_connect(box, "drag-data-get", G_CALLBACK(&FileDragSource::on_data_get), this);
    g_signal_connect(box, "drag-begin", G_CALLBACK(&FileDragSource::on_drag_begin), this);
    g_signal_connect(box, "drag-end", G_CALLBACK(&FileDragSource::on_drag_end), this);
    g_signal_connect(m_window, "map-event", G_CALLBACK(&FileDragSource::on_map), this);
    gtk_widget_show_all(m_window);
  }
  ~FileDragSource() { gtk_widget_destroy(m_window); }
  FileDragSource(const FileDragSource&) = delete;
  FileDragSource& operator=(const FileDragSource&) = delete;

  bool shown() const { return m_shown; }
  GdkPoint centre() const {
    const GdkPoint corner = testing::screen_origin(m_window);
    return {corner.x + 60, corner.y + 60};
  }
  int drags_ended() const { return m_drags_ended; }
  /// Whether the drop target under the pointer has told this source that it takes the drop.
  bool target_takes_it() const {
    return m_drag != nullptr && gdk_drag_context_get_selected_action(m_drag) != 0;
  }

private:
  static void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer self) {
    gchar* uris[] = {static_cast<FileDragSource*>(self)->m_uri.data(), nullptr};
    gtk_selection_data_set_uris(data, uris);
  }
  static void on_drag_begin(GtkWidget*, GdkDragContext* drag, gpointer self) {
    static_cast<FileDragSource*>(self)->m_drag = drag;
  }
  static void on_drag_end(GtkWidget*, GdkDragContext*, gpointer self) {
    static_cast<FileDragSource*>(self)->m_drag = nullptr;
    ++static_cast<FileDragSource*>(self)->m_drags_ended;
  }
  static gboolean on_map(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<FileDragSource*>(self)->m_shown = true;
    return FALSE;
  }

  std::string m_uri;
  GtkWidget* m_window = nullptr;
  GdkDragContext* m_drag = nullptr; // the running drag (GTK holds it until drag-end)
  bool m_shown = false;
  int m_drags_ended = 0;
};

/// The main window's browser control, once it is on the screen.
GtkWidget* shown_web_view() {
  GtkWidget* view = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    GtkWidget* child = GTK_IS_BIN(item->data) ? gtk_bin_get_child(GTK_BIN(item->data)) : nullptr;
    if (child != nullptr && WEBKIT_IS_WEB_VIEW(child) && gtk_widget_get_mapped(child)) view = child;
  }
  g_list_free(windows);
  return view;
}

/// The root coordinates of the main window's page origin.
std::optional<GdkPoint> page_origin() {
  GtkWidget* view = shown_web_view();
  return view ? std::optional<GdkPoint>(testing::screen_origin(view)) : std::nullopt;
}

/// What the main window's browser control does while armed: the local files it was asked to
/// open (seen before any handler decides) and the loads it started.
class NavigationWatch {
public:
  /// A step that arms the watch.
  Scenario::Step arm() {
    return [this] {
      m_view = shown_web_view();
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

/// Ready to drop once the page has seen the drag (`seen`) and the window has told the
/// source that it takes the drop there: released earlier, the source would cancel it.
std::function<bool()> taken_where(const std::unique_ptr<FileDragSource>& source, Scenario::Step seen) {
  return [&source, seen = std::move(seen)] { return seen() && source->target_takes_it(); };
}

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

/// Steps that go to the page and back twice.
std::vector<Scenario::Step> settle(fw::App& app) {
  std::vector<Scenario::Step> steps;
  for (int i = 0; i < 2; ++i) {
    auto value = std::make_shared<json>();
    steps.push_back([value, step = testing::eval_until(app, "true", [](const json& v) { return v == true; }, *value)] {
      return step();
    });
  }
  return steps;
}

/// A real drag of the source's file to `point` of the page (CSS pixels), released once
/// `ready` holds (the page has seen the drag there), ending when the drag has ended.
std::vector<Scenario::Step> drag_file(const std::unique_ptr<FileDragSource>& source, std::function<GdkPoint()> point,
                                      std::function<bool()> ready) {
  auto ended_before = std::make_shared<int>(0);
  auto target = std::make_shared<GdkPoint>();
  return {
      [&source, ended_before] {
        if (!source || !source->shown()) return false;
        *ended_before = source->drags_ended();
        testing::move_pointer(source->centre().x, source->centre().y);
        return true;
      },
      [] {
        testing::press_button(true);
        return true;
      },
      [&source] {
        // Past GTK's drag threshold: the drag starts.
        testing::move_pointer(source->centre().x + 16, source->centre().y + 16);
        return true;
      },
      [point, target] {
        const auto origin = page_origin();
        if (!origin) return false;
        const GdkPoint at = point();
        *target = {origin->x + at.x, origin->y + at.y};
        testing::move_pointer(target->x - 1, target->y - 1);
        return true;
      },
      [target, ready, moved = std::make_shared<bool>(false)] {
        // Each motion brings the page a dragover.
        *moved = !*moved;
        testing::move_pointer(target->x + (*moved ? 0 : 1), target->y);
        return ready();
      },
      [] {
        testing::press_button(false);
        return true;
      },
      [&source, ended_before] { return source->drags_ended() > *ended_before; },
  };
}

/// `value`'s member `key`, null when it has none.
json field(const json& value, const char* key) { return value.is_object() ? value.value(key, json()) : json(); }

/// A 16-bit mono WAV file of 100 ms of silence.
void write_song(const fs::path& path) {
  const std::uint32_t rate = 44100, frames = 4410, data = frames * 2;
  std::string bytes = "RIFF";
  const auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) bytes += static_cast<char>(v >> (8 * i) & 255); };
  const auto u16 = [&](std::uint16_t v) { for (int i = 0; i < 2; ++i) bytes += static_cast<char>(v >> (8 * i) & 255); };
  u32(36 + data);
  bytes += "WAVEfmt ";
  u32(16), u16(1), u16(1), u32(rate), u32(rate * 2), u16(2), u16(16);
  bytes += "data";
  u32(data);
  bytes.append(data, '\0');
  testing::write_file(path, bytes);
}

/// Runs `steps` on `page` in the real host with a drag source for `song`.
std::unique_ptr<Scenario> run_with_source(const std::string& page, std::unique_ptr<FileDragSource>& source,
                                          const fs::path& song, std::function<std::vector<Scenario::Step>(fw::App&)> steps) {
  RunOptions options;
  options.make_backend = fw::make_gtk_backend;
  return testing::run_on_page(std::move(options), page, [&](fw::App& app) {
    std::vector<Scenario::Step> all{[&source, song] {
      source = std::make_unique<FileDragSource>(song);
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

TEST(RealWindowDrop, AFileDroppedBesideAPagesDropZoneReplacesNothing) {
  const auto origin = fw::parse_url(context::web_origin());
  ASSERT_TRUE(origin && origin->scheme == "http" && !origin->port.empty())
      << "build with QUILL_WEB_ORIGIN pointing at the local stand-in (tools/test.sh does)";
  testing::PageServer fallback(*origin);
  testing::ScratchDir dir;
  testing::ScratchDir runtime;
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  write_song(dir / "song.wav");
  const std::string page = std::string(context::web_origin()) + "/__test/pages/drop.html";
  constexpr const char* state_script =
      "({token: window.pageToken || null, over: window.dragoverAt || null, zoneDrops: window.zoneDrops || 0})";

  std::unique_ptr<FileDragSource> source;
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
TEST(RealWindowDrop, TheUploadScreenRefusesAFileBesideItsDropZone) {
  const auto origin = fw::parse_url(context::web_origin());
  ASSERT_TRUE(origin && origin->scheme == "http" && !origin->port.empty());
  httplib::Client web(origin->host, std::stoi(origin->port));
  const auto main_script = web.Get("/src/main.js");
  if (!main_script || main_script->status != 200) GTEST_SKIP() << "needs the stand-in serving the web application";
  testing::ScratchDir dir;
  testing::ScratchDir runtime;
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  write_song(dir / "song.wav");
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

  std::unique_ptr<FileDragSource> source;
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

}  // namespace
}  // namespace quill
