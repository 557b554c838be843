// The real host in a real window (GTK + WebKitGTK under Xvfb) on pages served
// by the local stand-in: start-up scripts, the page bridge, the window.
#include "lib/gpu_probe.hpp"
#include "lib/run.hpp"
#include "quill/context/context.hpp"
#include "quill/framework/gtk.backend.hpp"
#include "quill/framework/url.hpp"
#include "real_window.hpp"
#include "scratch_dir.hpp"
#include "x_window.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <httplib.h>

#include <cstdlib>
#include <functional>
#include <thread>

namespace quill {
namespace {

using testing::PageServer;
using testing::Scenario;

// Everything the page shows of the host, as one JSON value.
constexpr const char* probe_script = R"js((function () {
  var frame = document.getElementById('child');
  var inner = frame && frame.contentWindow;
  var innerDoc = inner && inner.document;
  function has(object, names) {
    return typeof object === 'object' && object !== null &&
      names.every(function (name) { return typeof object[name] === 'function'; });
  }
  return {
    path: location.pathname,
    beforeReload: window.__beforeReload === true,
    windowsDesktopApp: window.windowsDesktopApp,
    macDragOutAvailable: window.__macDragOutAvailable,
    winMultiFileSaveAvailable: window.__winMultiFileSaveAvailable,
    macDragBridge: has(window.macDragBridge, ['prefetch', 'cacheWav', 'arm', 'disarm']),
    winMultiSave: has(window.winMultiSave, ['begin', 'file', 'end']),
    desktopAuthCallback: typeof window.desktopAuthCallback,
    authCallback: typeof window.desktopAuthCallback !== 'function' ? null : (function () {
      var seen = { logged: null, handled: null };
      var log = console.log, redirect = window.handleAuthRedirect;
      console.log = function () { seen.logged = Array.prototype.slice.call(arguments); };
      window.handleAuthRedirect = function (url) { seen.handled = url; };
      try {
        window.desktopAuthCallback('quillorbit://auth/callback?code=c0de#access_token=secret&refresh_token=r');
      } finally {
        console.log = log;
        window.handleAuthRedirect = redirect;
      }
      return seen;
    })(),
    quillNative: window.__quillNative || null,
    softwareDrawing: window.__quillSoftwareDrawing === true,
    rootClasses: document.documentElement.className,
    bodyClasses: document.body ? document.body.className : null,
    seenBeforeBody: window.seenBeforeBody || null,
    results: window.results || null,
    frame: innerDoc && innerDoc.readyState === 'complete' ? {
      windowsDesktopApp: typeof inner.windowsDesktopApp,
      internals: typeof inner.__QUILL_INTERNALS__,
      quillNative: typeof inner.__quillNative,
      macDragBridge: typeof inner.macDragBridge,
      rootClasses: innerDoc.documentElement.className,
      bodyClasses: innerDoc.body ? innerDoc.body.className : null
    } : null,
    innerWidth: window.innerWidth,
    innerHeight: window.innerHeight
  };
})())js";

/// Evaluates `probe_script` repeatedly until the page's state satisfies `ready`.
Scenario::Step probe_until(fw::App& app, std::function<bool(const nlohmann::json&)> ready, nlohmann::json& out) {
  // Delegates to testing::eval_until with the fixed probe script; out receives the evaluated page
  // state, and the step counts as done once ready accepts it.
  return testing::eval_until(app, probe_script, std::move(ready), out);
}

/// The top-level window titled `title`, or null.
GtkWidget* toplevel_titled(const std::string& title) {
  // Every top-level window is checked, so when several share the title the last one in the list
  // wins.
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    const char* text = gtk_window_get_title(GTK_WINDOW(item->data));
    if (text != nullptr && title == text) found = GTK_WIDGET(item->data);
  }
  // Only the list is freed; the windows in it are not unreferenced.
  g_list_free(windows);
  return found;
}

/// The size of the icon of the top-level window titled `title`; zero when it has none.
fw::Size window_icon_size(const std::string& title) {
  GtkWidget* window = toplevel_titled(title);
  // gtk_window_get_icon gives no new reference, so the pixbuf is not released. With no window or
  // no icon the size is {} (zero).
  GdkPixbuf* icon = window ? gtk_window_get_icon(GTK_WINDOW(window)) : nullptr;
  return icon ? fw::Size{gdk_pixbuf_get_width(icon), gdk_pixbuf_get_height(icon)} : fw::Size{};
}

/// The WM_NAME of a window of this process that was given no title.
std::string untitled_window_name() {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // Realising the window creates its native X window, so it has a WM_NAME without ever being
  // shown. It is destroyed straight after the name is read.
  gtk_widget_realize(window);
  std::string name = testing::x_window_name(window);
  gtk_widget_destroy(window);
  return name;
}

// The page state counts as settled when all three command results are in, the inner frame has
// finished loading, the body exists, and the reload marker is absent. The marker check stops the
// probe after a reload from accepting the old page, which still carries __beforeReload.
bool results_settled(const nlohmann::json& state) {
  const auto& results = state["results"];
  return results.is_object() && results.contains("granted") && results.contains("refused") &&
         results.contains("multiSaveFile") && state["frame"].is_object() && state["bodyClasses"].is_string() &&
         !state["beforeReload"].get<bool>();
}

void expect_startup_scripts_ran(const nlohmann::json& state) {
  EXPECT_EQ(state["path"], "/__test/pages/host-startup.html");
  EXPECT_EQ(state["windowsDesktopApp"], true);
  EXPECT_EQ(state["macDragOutAvailable"], true);
  EXPECT_EQ(state["winMultiFileSaveAvailable"], true);
  EXPECT_EQ(state["macDragBridge"], true);
  EXPECT_EQ(state["winMultiSave"], true);
  EXPECT_EQ(state["desktopAuthCallback"], "function");
  // The default callback hands the whole link on but logs it without its tokens.
  EXPECT_EQ(state["authCallback"]["logged"],
            nlohmann::json::parse(R"(["Windows desktop auth callback:", "quillorbit://auth/callback"])"));
  EXPECT_EQ(state["authCallback"]["handled"],
            "quillorbit://auth/callback?code=c0de#access_token=secret&refresh_token=r");
  // The version the page sees matches the host_info_script output that run_test checks.
  EXPECT_EQ(state["quillNative"], nlohmann::json::parse(R"({"kind": "desktop", "os": "windows", "version": "1.4.1"})"));
  // Without a GPU (as under Xvfb here) the page is told that the window paints on the CPU.
  EXPECT_EQ(state["softwareDrawing"], !gpu_render_node_present());
  EXPECT_EQ(state["rootClasses"], "is-desktop-app is-windows-app");
  EXPECT_EQ(state["bodyClasses"], "is-desktop-app is-windows-app");
  // Before the page's own first script, while the body did not exist yet.
  EXPECT_EQ(state["seenBeforeBody"]["windowsDesktopApp"], true);
  EXPECT_EQ(state["seenBeforeBody"]["quillNative"]["version"], "1.4.1");
  EXPECT_EQ(state["seenBeforeBody"]["rootClasses"], "is-desktop-app is-windows-app");
  EXPECT_EQ(state["seenBeforeBody"]["bodyExists"], false);
  // The real message path: answered, refused by the capability set, and the bridge's false.
  EXPECT_EQ(state["results"]["granted"], nlohmann::json::parse(R"({"ok": true, "value": null})"));
  // The refusal comes from the framework's capability check, with the command's plug-in and name
  // in the text.
  EXPECT_EQ(state["results"]["refused"],
            nlohmann::json::parse(R"({"ok": false, "error": "Command plugin:event|listen not allowed by ACL"})"));
  EXPECT_EQ(state["results"]["multiSaveFile"], nlohmann::json::parse(R"({"ok": true, "value": false})"));
  EXPECT_EQ(state["results"]["blankLinkHeld"], true);
  EXPECT_EQ(state["results"]["ctrlClickHeld"], true);
  // A frame inside the page gets nothing.
  EXPECT_EQ(state["frame"], nlohmann::json::parse(R"({"windowsDesktopApp": "undefined", "internals": "undefined",
      "quillNative": "undefined", "macDragBridge": "undefined", "rootClasses": "", "bodyClasses": ""})"));
}

// Four steps: go to the start-up page, probe it until it settles, read the window's title, size,
// icon and X class and then reload, and probe again. This checks that the start-up scripts run
// again on a reload and not only on the first load.
TEST(RealWindow, StartupScriptsBridgeAndWindowSettings) {
  const auto origin = fw::parse_url(context::web_origin());
  // The page origin must be plain HTTP with an explicit port, because a PageServer is bound to it
  // for the whole test.
  ASSERT_TRUE(origin && origin->scheme == "http" && !origin->port.empty())
      << "build with QUILL_WEB_ORIGIN pointing at the local stand-in (tools/test.sh does)";
  PageServer fallback(*origin);
  // A runtime folder of its own keeps this run's single-instance lock apart from other runs.
  char runtime_dir[] = "/tmp/quill-window-XXXXXX";
  ASSERT_NE(mkdtemp(runtime_dir), nullptr);
  setenv("XDG_RUNTIME_DIR", runtime_dir, 1);

  const std::string page = std::string(context::web_origin()) + "/__test/pages/host-startup.html";
  nlohmann::json first, second;
  std::string title, wm_class, untitled_name;
  fw::Size size, icon;
  std::unique_ptr<Scenario> scenario;

  RunOptions options;
  options.args = {"quillorbit"};
  options.make_backend = fw::make_gtk_backend;
  options.on_started = [&](fw::App& app) {
    // The scenario is made inside on_started, so its steps are polled on the main loop only after
    // the app has started.
    scenario = std::make_unique<Scenario>(std::vector<Scenario::Step>{
        [&] {
          app.get_window("main")->navigate(page);
          return true;
        },
        probe_until(app, results_settled, first),
        [&] {
          auto window = app.get_window("main");
          title = window->native()->title();
          size = window->native()->inner_size();
          icon = window_icon_size(title);
          wm_class = testing::x_window_class(toplevel_titled(title));
          // Creates and destroys a separate untitled window to see which name windows get when no
          // title is given.
          untitled_name = untitled_window_name();
          // Sets a marker on the old page just before it reloads. The new page lacks it, so the
          // second probe waits for the fresh load.
          window->eval("window.__beforeReload = true; location.reload();");
          return true;
        },
        probe_until(app, results_settled, second),
    });
    // Runs whether the steps finished or timed out, and closes the main window so the program's
    // run can end.
    scenario->on_end = [&app] {
      if (auto window = app.get_window("main")) window->close();
    };
    scenario->start();
  };
  EXPECT_EQ(run(std::move(options)), 0);
  // This folder came from a bare mkdtemp and not from a ScratchDir, so it is removed by hand.
  std::filesystem::remove_all(runtime_dir);

  ASSERT_TRUE(scenario);
  // reached() is the index of the first step that never finished; both page states are dumped to
  // show how far the page got.
  ASSERT_FALSE(scenario->timed_out()) << "stopped at step " << scenario->reached() << "; last page state: " << first.dump()
                                      << " / " << second.dump();
  {
    SCOPED_TRACE("first load");
    expect_startup_scripts_ran(first);
  }
  {
    SCOPED_TRACE("after a reload");
    expect_startup_scripts_ran(second);
  }
  EXPECT_EQ(title, "Quillorbit");
  EXPECT_EQ(size, (fw::Size{1280, 800}));
  EXPECT_EQ(icon, (fw::Size{128, 128})) << "the application icon, decoded from the program";
  EXPECT_EQ(wm_class, "app.quillorbit.desktop/app.quillorbit.desktop") << "the desktop entry's StartupWMClass";
  EXPECT_EQ(untitled_name, "Quillorbit") << "the product name, not the identifier";
  // The page's own viewport matches the 1280 × 800 inner size set for the window.
  EXPECT_EQ(first["innerWidth"], 1280);
  EXPECT_EQ(first["innerHeight"], 800);
}

// What a page served under the application's own scheme sees of it.
constexpr const char* embedded_probe_script = R"js((function () {
  if (!location.href.startsWith('quillapp://') || document.readyState !== 'complete') return null;
  if (!window.__embeddedProbe) {
    window.__embeddedProbe = { missing: null };
    fetch('/no-such-file.js').then(function (r) { window.__embeddedProbe.missing = r.status; },
                                    function (e) { window.__embeddedProbe.missing = String(e); });
  }
  return { href: location.href, type: document.contentType, missing: window.__embeddedProbe.missing };
})())js";

// Opens a second window on the application's own scheme and checks that the page is served as
// HTML, that a missing file under that scheme answers 404, and that the window gets the context's
// default icon.
TEST(RealWindow, ServesTheEmbeddedAppUnderItsOwnScheme) {
  const auto origin = fw::parse_url(context::web_origin());
  ASSERT_TRUE(origin && !origin->port.empty());
  PageServer fallback(*origin);
  testing::ScratchDir runtime;
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);

  nlohmann::json state;
  fw::Size icon;
  auto pending = std::make_shared<bool>(false);
  std::unique_ptr<Scenario> scenario;
  RunOptions options;
  options.args = {"quillorbit"};
  options.make_backend = fw::make_gtk_backend;
  options.on_started = [&](fw::App& app) {
    scenario = std::make_unique<Scenario>(std::vector<Scenario::Step>{
        [&] {
          // No icon of its own: the context's default applies.
          return app.create_window({.label = "embedded", .url = "quillapp://localhost/index.html", .title = "Embedded"})
              .ok();
        },
        [&] {
          // The step ends only once missing holds either the fetch's status or its error text;
          // until then the probe is evaluated again.
          if (state.is_object() && !state["missing"].is_null()) return true;
          // pending is shared with the callback, so at most one evaluation is in flight while
          // earlier ones have not answered yet.
          if (!*pending) {
            *pending = true;
            app.get_window("embedded")->eval_with_result(embedded_probe_script, [&, pending](fw::Result<std::string> v) {
              *pending = false;
              // With exceptions turned off, text that is not JSON gives a discarded value instead
              // of throwing. That value is not an object, so the step keeps polling.
              if (v) state = nlohmann::json::parse(v.value(), nullptr, false);
            });
          }
          return false;
        },
        [&] {
          // Read only after the page has answered, by which time the window with this title
          // exists.
          icon = window_icon_size("Embedded");
          return true;
        },
    });
    // Both windows are closed, the embedded one first, so the program's run can end.
    scenario->on_end = [&app] {
      for (const char* label : {"embedded", "main"})
        if (auto window = app.get_window(label)) window->close();
    };
    scenario->start();
  };
  EXPECT_EQ(run(std::move(options)), 0);

  ASSERT_TRUE(scenario);
  ASSERT_FALSE(scenario->timed_out()) << "stopped at step " << scenario->reached() << "; page state: " << state.dump();
  EXPECT_EQ(state["href"], "quillapp://localhost/index.html");
  EXPECT_EQ(state["type"], "text/html");
  EXPECT_EQ(state["missing"], 404);
  EXPECT_EQ(icon, (fw::Size{16, 16})) << "the default window icon";
}

/// Runs the program in a real window, with a runtime folder of its own, on the test page
/// `name` (served by the stand-in, or here); `steps` follow. The finished scenario.
std::unique_ptr<Scenario> run_on_test_page(const std::string& name,
                                           std::function<std::vector<Scenario::Step>(fw::App&)> steps) {
  // The server and the runtime folder are locals, so both last until run_on_page returns with the
  // finished scenario.
  PageServer fallback(*fw::parse_url(context::web_origin()));
  testing::ScratchDir runtime;
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  RunOptions options;
  options.make_backend = fw::make_gtk_backend;
  return testing::run_on_page(std::move(options), std::string(context::web_origin()) + "/__test/pages/" + name,
                              std::move(steps));
}

// The page runs its own calls and writes window.results. The step ends when results.done is true.
TEST(RealWindow, DroppedCallsAreNeverAnsweredInThePageOrItsFrames) {
  const auto origin = fw::parse_url(context::web_origin());
  ASSERT_TRUE(origin && origin->scheme == "http" && !origin->port.empty())
      << "build with QUILL_WEB_ORIGIN pointing at the local stand-in (tools/test.sh does)";
  nlohmann::json results;
  const auto scenario = run_on_test_page("dropped-calls.html", [&](fw::App& app) {
    return std::vector<Scenario::Step>{testing::eval_until(
        app, "window.results || null", [](const nlohmann::json& r) { return r.value("done", false); }, results)};
  });
  ASSERT_TRUE(scenario);
  ASSERT_FALSE(scenario->timed_out()) << "page results: " << results.dump();
  // For both the page and its inner frame, the handler exists and both calls stay pending, never
  // answered or failed.
  const auto dropped = nlohmann::json::parse(R"({"handler": true, "wrongKey": "pending", "notJson": "pending"})");
  EXPECT_EQ(results["main"], dropped);
  EXPECT_EQ(results["frame"], dropped);
  // A malformed argument is answered with an error naming the command and the argument.
  EXPECT_EQ(results["broken"],
            nlohmann::json({{"ok", false},
                            {"error", "invalid args `stems` for command `drag_arm`: lone surrogate in hex escape"}}));
  // An ordinary call answers normally, which shows that the bridge still works.
  EXPECT_EQ(results["control"], nlohmann::json::parse(R"({"ok": true, "value": null})"));
}

// The program's main loop is the process's default GLib context: whatever the ended
// application left there (a task it posted, its window's page still loading) must not
// reach it once it is gone.
TEST(RealWindow, NothingOfAnEndedApplicationRunsLater) {
  testing::ScratchDir runtime;
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);

  bool ended = false;
  int late_tasks = 0;
  RunOptions options;
  options.args = {"quillorbit"};
  options.make_backend = fw::make_gtk_backend;
  options.on_started = [&](fw::App& app) {
    // One task is posted from the main thread and one from another thread; the join makes sure
    // both are queued before the window closes. Either one running after run() returns would see
    // ended true and count itself.
    app.post([&] { late_tasks += ended ? 1 : 0; });
    std::thread([&app, &ended, &late_tasks] { app.post([&] { late_tasks += ended ? 1 : 0; }); }).join();
    app.get_window("main")->close(); // its page is still loading
  };
  EXPECT_EQ(run(std::move(options)), 0);
  ended = true;
  // Pumps the default GLib context for two seconds without blocking. When an iteration dispatches
  // nothing it returns false, and the loop then sleeps for 10 ms (10'000 µs) instead of spinning.
  const gint64 until = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
  while (g_get_monotonic_time() < until)
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(10'000);
  EXPECT_EQ(late_tasks, 0) << "a task posted to the ended application ran";
}

// "✅ Account Created Successfully!": the window needs a colour emoji font (the set-up's
// fonts-noto-color-emoji), or the mark is a blank gap. Counts the green pixels of one drawn.
constexpr const char* emoji_probe_script = R"js((function () {
  var canvas = document.createElement('canvas');
  canvas.width = canvas.height = 64;
  var g = canvas.getContext('2d');
  g.font = '48px sans-serif';
  g.textBaseline = 'top';
  g.fillText('\u2705', 4, 4);
  var data = g.getImageData(0, 0, 64, 64).data, green = 0;
  for (var i = 0; i < data.length; i += 4)
    if (data[i + 3] > 128 && data[i + 1] > data[i] + 30 && data[i + 1] > data[i + 2] + 60) green++;
  return {page: location.pathname, green: green};
})())js";

TEST(RealWindow, DrawsEmojiInColour) {
  const auto origin = fw::parse_url(context::web_origin());
  ASSERT_TRUE(origin && origin->scheme == "http" && !origin->port.empty())
      << "build with QUILL_WEB_ORIGIN pointing at the local stand-in (tools/test.sh does)";
  nlohmann::json drawn;
  const auto scenario = run_on_test_page("blank.html", [&](fw::App& app) {
    // The probe also runs on whatever page is loaded before blank.html, so only a result taken
    // from that page is accepted.
    const auto on_page = [](const nlohmann::json& v) { return v.value("page", "") == "/__test/pages/blank.html"; };
    return std::vector<Scenario::Step>{testing::eval_until(app, emoji_probe_script, on_page, drawn)};
  });
  ASSERT_TRUE(scenario);
  ASSERT_FALSE(scenario->timed_out()) << "stopped at step " << scenario->reached();
  // In the probe, a pixel counts when it is mostly opaque and its green channel beats red by more
  // than 30 and blue by more than 60. A grey monochrome glyph therefore counts none.
  EXPECT_GT(drawn["green"].get<int>(), 200) << "green pixels of a 48 px check mark";
}

} // namespace
} // namespace quill
