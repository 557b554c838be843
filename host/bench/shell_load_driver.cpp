// Benchmark driver (not installed) for tools/bench/shell-load.sh: loads the page in the real
// window (GTK back-end) several times and prints, per load, the times from navigation to the
// first contentful paint and to the reveal, read from the page's performance timeline.
//
//   quill_shell_load_driver [--loads N] [--email E --password P]
//
// First N loads of a bare dark page on the same origin (the reference), then N loads of the
// page without a session, then, with an account given, one sign-in and N loads with its session.
// One JSON object per load on standard output.
#include "lib/run.hpp"
#include "quill/context/context.hpp"
#include "quill/framework/gtk.backend.hpp"

#include <nlohmann/json.hpp>

#include <glib.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

/// Steps run on the main thread, each polled every 50 ms until done; gives up after 20 minutes.
class Steps {
public:
  using Step = std::function<bool()>;
  explicit Steps(std::vector<Step> steps) : m_steps(std::move(steps)) {}
  void start() {
    m_deadline = g_get_monotonic_time() + 20 * 60 * G_USEC_PER_SEC;
    g_timeout_add(50, &Steps::tick, this);
  }
  bool timed_out() const { return m_timed_out; }
  std::size_t reached() const { return m_next; }
  std::function<void()> on_end;

private:
  static gboolean tick(gpointer data) {
    auto* self = static_cast<Steps*>(data);
    while (self->m_next < self->m_steps.size() && self->m_steps[self->m_next]()) ++self->m_next;
    if (self->m_next < self->m_steps.size() && g_get_monotonic_time() <= self->m_deadline) return G_SOURCE_CONTINUE;
    self->m_timed_out = self->m_next < self->m_steps.size();
    if (self->on_end) self->on_end();
    return G_SOURCE_REMOVE;
  }
  std::vector<Step> m_steps;
  std::size_t m_next = 0;
  gint64 m_deadline = 0;
  bool m_timed_out = false;
};

constexpr const char* timing_script = R"js((function () {
  var paint = performance.getEntriesByName('first-contentful-paint')[0];
  var mark = function (name) { var m = performance.getEntriesByName(name)[0]; return m ? m.startTime : null; };
  var appSection = document.getElementById('quillorbitApp');
  return {
    path: location.pathname,
    fcp: paint ? paint.startTime : null,
    scriptStart: mark('loading-screen-start'),
    reveal: mark('page-reveal'),
    app: appSection ? appSection.style.display === 'flex' : null,
    signedIn: !!(window.authManager && window.authManager.isLoggedIn)
  };
})())js";

struct Load {
  std::string kind;
  std::string path;
};

} // namespace

int main(int argc, char** argv) {
  using namespace quill;
  int loads = 10;
  std::string email, password;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--loads") == 0) loads = std::stoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--email") == 0) email = argv[i + 1];
    else if (std::strcmp(argv[i], "--password") == 0) password = argv[i + 1];
  }
  const std::string origin = context::web_origin();

  std::vector<Load> plan;
  for (int i = 0; i < loads; ++i) plan.push_back({"reference", "/__test/pages/first-paint.html"});
  for (int i = 0; i < loads; ++i) plan.push_back({"no-session", "/"});
  if (!email.empty()) {
    plan.push_back({"sign-in", "/"});
    for (int i = 0; i < loads; ++i) plan.push_back({"session", "/"});
  }

  std::unique_ptr<Steps> scenario;
  nlohmann::json state;
  auto pending = std::make_shared<bool>(false);
  std::vector<Steps::Step> steps;
  RunOptions options;
  options.args = {"quillorbit"};
  options.make_backend = fw::make_gtk_backend;
  fw::App* app_ptr = nullptr;

  const auto poll = [&](const std::function<bool(const nlohmann::json&)>& done) {
    return [&, done]() {
      if (!state.is_null() && done(state)) return true;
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

  for (const auto& load : plan) {
    if (load.kind == "sign-in") {
      steps.push_back([&]() {
        const nlohmann::json account = {{"email", email}, {"password", password}};
        app_ptr->get_window("main")->eval("(async function (a) { while (!(window.authManager && window.authManager.supabase))"
                                          " await new Promise(function (r) { setTimeout(r, 50); });"
                                          " await window.authManager.login(a.email, a.password); })(" +
                                          account.dump() + ")");
        state = nullptr;
        return true;
      });
      steps.push_back(poll([](const nlohmann::json& s) { return s.value("signedIn", false); }));
      continue;
    }
    steps.push_back([&, load]() {
      state = nullptr;
      app_ptr->get_window("main")->navigate(origin + load.path);
      return true;
    });
    const bool reference = load.kind == "reference";
    const std::string path = load.path;
    steps.push_back(poll([reference, path](const nlohmann::json& s) {
      return s.is_object() && s["path"] == path && !s["fcp"].is_null() && (reference || !s["reveal"].is_null());
    }));
    steps.push_back([&, load]() {
      nlohmann::json line = state;
      line["kind"] = load.kind;
      std::printf("%s\n", line.dump().c_str());
      std::fflush(stdout);
      return true;
    });
  }

  options.on_started = [&](fw::App& app) {
    app_ptr = &app;
    scenario = std::make_unique<Steps>(std::move(steps));
    scenario->on_end = [&app] {
      if (auto window = app.get_window("main")) window->close();
    };
    scenario->start();
  };
  const int code = run(std::move(options));
  if (scenario && scenario->timed_out()) {
    std::fprintf(stderr, "timed out at step %zu; last state %s\n", scenario->reached(), state.dump().c_str());
    return 1;
  }
  return code;
}
