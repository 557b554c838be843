// The real page in the real window (GTK + WebKitGTK under Xvfb): with the stand-in steered to
// fail the page's connectivity probe, the page marks itself offline and shows its overlay.
#include "lib/run.hpp"
#include "quill/context/context.hpp"
#include "quill/framework/gtk.backend.hpp"
#include "quill/framework/url.hpp"
#include "scenario.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace quill {
namespace {

using testing::Scenario;

// Fields come back null when the body or the overlay is missing, and the step below then counts
// the page as not yet offline.
constexpr const char* offline_state_script = R"js((function () {
  var overlay = document.getElementById('appOfflineOverlay');
  return {
    bodyClasses: document.body ? document.body.className : null,
    overlay: overlay ? getComputedStyle(overlay).display : null,
    title: overlay ? overlay.querySelector('.offline-title').textContent : null
  };
})())js";

/// Steers the stand-in's control interface; false when no stand-in in test mode answers.
bool steer(httplib::Client& control, const nlohmann::json& rules) {
  // Only a 200 answer counts, so both an unreachable server and one without the control route give
  // false.
  auto answer = control.Post("/__control/steer", rules.dump(), "application/json");
  return answer && answer->status == 200;
}

TEST(RealWindow, FailedConnectivityProbeShowsTheOfflineOverlay) {
  const auto origin = fw::parse_url(context::web_origin());
  ASSERT_TRUE(origin && origin->scheme == "http" && !origin->port.empty())
      << "build with QUILL_WEB_ORIGIN pointing at the local stand-in (tools/test.sh does)";
  httplib::Client control(origin->host, std::stoi(origin->port));
  // Makes the page's connectivity probe fail on this server, and skips the test when the server
  // cannot be steered.
  if (!steer(control, {{"probe", {{"drop", true}}}})) GTEST_SKIP() << "needs the stand-in in test mode on the web origin";

  char runtime_dir[] = "/tmp/quill-window-XXXXXX";
  ASSERT_NE(mkdtemp(runtime_dir), nullptr);
  setenv("XDG_RUNTIME_DIR", runtime_dir, 1);

  nlohmann::json state;
  // Shared so that the eval callback, which runs after the step returns, still holds the flag. The
  // flag keeps at most one read in flight, and each poll returns false until a read shows the
  // offline state.
  auto pending = std::make_shared<bool>(false);
  std::unique_ptr<Scenario> scenario;
  RunOptions options;
  options.args = {"quillorbit"};
  options.make_backend = fw::make_gtk_backend;
  options.on_started = [&](fw::App& app) {
    // The main window opens on the web origin itself: the real page.
    scenario = std::make_unique<Scenario>(std::vector<Scenario::Step>{[&]() {
      // The step ends only once the body has "app-offline" and the overlay's computed display is
      // "flex"; until then it asks for a new read if none is pending and the window is open.
      const std::string classes = state.value("bodyClasses", nlohmann::json()).is_string() ? state["bodyClasses"].get<std::string>() : "";
      if (classes.find("app-offline") != std::string::npos && state["overlay"] == "flex") return true;
      auto window = app.get_window("main");
      if (*pending || !window || !window->is_open()) return false;
      *pending = true;
      window->eval_with_result(offline_state_script, [&state, pending](fw::Result<std::string> value) {
        *pending = false;
        // Parsing with exceptions off means a malformed result leaves a discarded value instead of
        // throwing inside the callback.
        if (value) state = nlohmann::json::parse(value.value(), nullptr, false);
      });
      return false;
    }});
    // Closing the main window ends run, so the checks below see the last state read.
    scenario->on_end = [&app] {
      if (auto window = app.get_window("main")) window->close();
    };
    scenario->start();
  };
  EXPECT_EQ(run(std::move(options)), 0);
  // The probe rule is cleared after run, whether or not the test passed.
  steer(control, {{"probe", nullptr}});
  std::filesystem::remove_all(runtime_dir);

  ASSERT_TRUE(scenario);
  ASSERT_FALSE(scenario->timed_out()) << "last page state: " << state.dump();
  EXPECT_NE(state["bodyClasses"].get<std::string>().find("is-desktop-app"), std::string::npos);
  EXPECT_EQ(state["overlay"], "flex");
  EXPECT_EQ(state["title"], "No Internet Connection");
}

} // namespace
} // namespace quill
