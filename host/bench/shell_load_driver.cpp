// Benchmark driver (not installed) for tools/bench/shell-load.sh: loads the page in the real
// window (GTK back-end) several times and prints, per load, the times from navigation to the
// first contentful paint and to the reveal, read from the page's performance timeline.
//
//   quill_shell_load_driver [--loads N] [--email E --password P]
//
// First N loads of a bare dark page on the same origin (the reference), then N loads of the
// page without a session, then, with an account given, one sign-in and N loads with its session.
// Each load starts from the bare dark page, as the window's first load starts from a dark
// window: going from the full page straight to the next would also count its teardown.
// One JSON object per load on standard output. Every wait is bounded: a load (or the dark
// page before it) that does not finish within --load-timeout seconds (30) ends the run with
// its last state on standard error.
#include "lib/run.hpp"
#include "quill/context/context.hpp"
#include "quill/framework/gtk.backend.hpp"
#include "../tests/scenario.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using quill::testing::Scenario;

constexpr const char* timing_script = R"js((function () {
  var paint = performance.getEntriesByName('first-contentful-paint')[0];
  var mark = function (name) { var m = performance.getEntriesByName(name)[0]; return m ? m.startTime : null; };
  var appSection = document.getElementById('quillorbitApp');
  return {
    path: location.pathname,
    document: performance.timeOrigin,
    complete: document.readyState === 'complete',
    fcp: paint ? paint.startTime : null,
    scriptStart: mark('loading-screen-start'),
    reveal: mark('page-reveal'),
    waits: { fonts: mark('loading-fonts-ready'), minimum: mark('loading-minimum-time'),
             session: mark('loading-session-checked') },
    app: appSection ? appSection.style.display === 'flex' : null,
    signedIn: !!(window.authManager && window.authManager.isLoggedIn)
  };
})())js";

// The bare dark page: each load starts from it, and it is the reference.
constexpr const char* dark_page = "/__test/pages/first-paint.html";

struct Load {
  std::string kind;
  std::string path;
};

} // namespace

int main(int argc, char** argv) {
  using namespace quill;
  using Clock = std::chrono::steady_clock;
  int loads = 10;
  int load_timeout_s = 30;
  std::string email, password;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--loads") == 0) loads = std::stoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--load-timeout") == 0) load_timeout_s = std::stoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--email") == 0) email = argv[i + 1];
    else if (std::strcmp(argv[i], "--password") == 0) password = argv[i + 1];
  }
  const std::string origin(context::web_origin());

  std::vector<Load> plan;
  for (int i = 0; i < loads; ++i) plan.push_back({"reference", dark_page});
  for (int i = 0; i < loads; ++i) plan.push_back({"no-session", "/"});
  if (!email.empty()) {
    plan.push_back({"sign-in", "/"});
    for (int i = 0; i < loads; ++i) plan.push_back({"session", "/"});
  }

  std::unique_ptr<Scenario> scenario;
  nlohmann::json state;
  auto pending = std::make_shared<bool>(false);
  std::vector<Scenario::Step> steps;
  RunOptions options;
  options.args = {"quillorbit"};
  options.make_backend = fw::make_gtk_backend;
  fw::App* app_ptr = nullptr;
  bool started = false;
  // Set when a load overran its bound: every later step then passes, and the run ends.
  std::string failure;
  Clock::time_point step_began = Clock::now();
  // The document of the last load counted: a new load must come from another one, since a
  // result can still arrive from the page that the navigation replaces.
  nlohmann::json last_document;

  const auto poll = [&](std::string what, const std::function<bool(const nlohmann::json&)>& done) {
    return [&, what, done]() {
      if (!failure.empty()) return true;
      if (!state.is_null() && done(state)) return true;
      if (Clock::now() - step_began > std::chrono::seconds(load_timeout_s)) {
        failure = what + " did not finish within " + std::to_string(load_timeout_s) + " s";
        return true;
      }
      auto window = app_ptr->get_window("main");
      if (*pending || !window || !window->is_open()) return false;
      *pending = true;
      window->eval_with_result(timing_script, [&state, pending](fw::Result<std::string> value) {
        *pending = false;
        if (value) state = nlohmann::json::parse(value.value(), nullptr, false);
      });
      return false;
    };
  };

  int number = 0;
  Clock::time_point settled_at;
  for (const auto& load : plan) {
    const std::string what = "load " + std::to_string(++number) + " of " + std::to_string(plan.size()) + " (" +
                             load.kind + ", " + load.path + ")";
    if (load.kind == "sign-in") {
      steps.push_back([&]() {
        if (!failure.empty()) return true;
        const nlohmann::json account = {{"email", email}, {"password", password}};
        app_ptr->get_window("main")->eval("(async function (a) { while (!(window.authManager && window.authManager.supabase))"
                                          " await new Promise(function (r) { setTimeout(r, 50); });"
                                          " await window.authManager.login(a.email, a.password); })(" +
                                          account.dump() + ")");
        state = nullptr;
        step_began = Clock::now();
        return true;
      });
      steps.push_back(poll("the sign-in", [](const nlohmann::json& s) { return s.value("signedIn", false); }));
      continue;
    }
    steps.push_back([&]() {
      if (!failure.empty()) return true;
      state = nullptr;
      step_began = Clock::now();
      app_ptr->get_window("main")->navigate(origin + dark_page);
      return true;
    });
    steps.push_back(poll(what + ": the dark page before it", [&](const nlohmann::json& s) {
      if (!s.is_object() || s["path"] != dark_page || s["document"] == last_document || !s.value("complete", false))
        return false;
      last_document = s["document"];
      settled_at = Clock::now() + std::chrono::milliseconds(250);
      return true;
    }));
    steps.push_back([&]() { return !failure.empty() || Clock::now() > settled_at; });
    steps.push_back([&, load]() {
      if (!failure.empty()) return true;
      state = nullptr;
      step_began = Clock::now();
      app_ptr->get_window("main")->navigate(origin + load.path);
      return true;
    });
    const bool reference = load.kind == "reference";
    const std::string path = load.path;
    // A browser without paint timing reports none: give up on it 2 s after the load completed.
    auto polls_after_complete = std::make_shared<int>(0);
    steps.push_back(poll(what, [&, reference, path, polls_after_complete](const nlohmann::json& s) {
      if (!s.is_object() || s["path"] != path || s["document"] == last_document || !s.value("complete", false))
        return false;
      if (!reference && s["reveal"].is_null()) return false;
      return !s["fcp"].is_null() || ++*polls_after_complete > 20;
    }));
    steps.push_back([&, load]() {
      if (!failure.empty()) return true;
      last_document = state["document"];
      nlohmann::json line = state;
      line["kind"] = load.kind;
      std::printf("%s\n", line.dump().c_str());
      std::fflush(stdout);
      return true;
    });
  }

  options.on_started = [&](fw::App& app) {
    app_ptr = &app;
    started = true;
    scenario = std::make_unique<Scenario>(std::move(steps));
    scenario->on_end = [&app] {
      if (auto window = app.get_window("main")) window->close();
    };
    scenario->start(static_cast<int>(plan.size()) * (2 * load_timeout_s + 5));
  };
  const int code = run(std::move(options));
  if (!started) {
    std::fprintf(stderr, "the program ended (code %d) before opening its window: another instance may hold the "
                         "single-instance lock under $XDG_RUNTIME_DIR\n", code);
    return 1;
  }
  if (!failure.empty() || (scenario && scenario->timed_out())) {
    std::fprintf(stderr, "%s; last state %s\n", failure.empty() ? "the run overran its bound" : failure.c_str(),
                 state.dump().c_str());
    return 1;
  }
  return code;
}
