#pragma once

// Helpers for tests of the real host in a real window (GTK + WebKitGTK under Xvfb).

#include "lib/run.hpp"
#include "quill/framework/app.hpp"
#include "quill/framework/url.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quill::testing {

/// Serves the test pages on the configured origin's port when the stand-in
/// does not (it serves them itself in test mode).
class PageServer {
public:
  explicit PageServer(const fw::Url& origin) {
    m_server.set_mount_point("/__test/pages", QUILL_TEST_PAGES_DIR);
    m_server.Get("/", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("<!doctype html><title>Quillorbit test origin</title>", "text/html");
    });
    if (m_server.bind_to_port(origin.host.c_str(), std::stoi(origin.port)))
      m_thread = std::thread([this] { m_server.listen_after_bind(); });
  }
  ~PageServer() {
    if (!m_thread.joinable()) return;
    m_server.stop();
    m_thread.join();
  }

private:
  httplib::Server m_server;
  std::thread m_thread;
};

/// Steps run on the main thread, each polled every 100 ms until it is done.
class Scenario {
public:
  using Step = std::function<bool()>; // true when done
  explicit Scenario(std::vector<Step> steps) : m_steps(std::move(steps)) {}

  void start() {
    m_deadline = g_get_monotonic_time() + 90 * G_USEC_PER_SEC;
    g_timeout_add(100, &Scenario::tick, this);
  }
  bool timed_out() const { return m_timed_out; }
  std::size_t reached() const { return m_next; }
  std::function<void()> on_end;

private:
  static gboolean tick(gpointer data) {
    auto* self = static_cast<Scenario*>(data);
    while (self->m_next < self->m_steps.size() && self->m_steps[self->m_next]()) ++self->m_next;
    const bool over = g_get_monotonic_time() > self->m_deadline;
    if (self->m_next < self->m_steps.size() && !over) return G_SOURCE_CONTINUE;
    self->m_timed_out = over && self->m_next < self->m_steps.size();
    if (self->on_end) self->on_end();
    return G_SOURCE_REMOVE;
  }

  std::vector<Step> m_steps;
  std::size_t m_next = 0;
  gint64 m_deadline = 0;
  bool m_timed_out = false;
};

/// A step that evaluates `script` in the main window repeatedly until its
/// value (as JSON) satisfies `ready`; `out` holds the last value.
inline Scenario::Step eval_until(fw::App& app, std::string script, std::function<bool(const nlohmann::json&)> ready,
                                 nlohmann::json& out) {
  auto pending = std::make_shared<bool>(false);
  return [&app, script = std::move(script), ready = std::move(ready), &out, pending]() {
    if (*pending) return false;
    if (!out.is_null() && ready(out)) return true;
    auto window = app.get_window("main");
    if (!window || !window->is_open()) return false;
    *pending = true;
    window->eval_with_result(script, [&out, pending](fw::Result<std::string> value) {
      *pending = false;
      if (value) out = nlohmann::json::parse(value.value(), nullptr, false);
    });
    return false;
  };
}

/// Runs the host with `options` (its back-end already chosen): the main
/// window opens `page`, then `steps` (made once the app runs) go one after
/// the other; the window closes at the end. The finished scenario.
inline std::unique_ptr<Scenario> run_on_page(RunOptions options, std::string page,
                                             std::function<std::vector<Scenario::Step>(fw::App&)> steps) {
  std::unique_ptr<Scenario> scenario;
  options.args = {"quillorbit"};
  options.on_started = [&](fw::App& app) {
    std::vector<Scenario::Step> all{[&app, page] {
      app.get_window("main")->navigate(page);
      return true;
    }};
    for (auto& step : steps(app)) all.push_back(std::move(step));
    scenario = std::make_unique<Scenario>(std::move(all));
    scenario->on_end = [&app] {
      if (auto window = app.get_window("main")) window->close();
    };
    scenario->start();
  };
  EXPECT_EQ(run(std::move(options)), 0);
  return scenario;
}

} // namespace quill::testing
