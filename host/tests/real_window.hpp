#pragma once

// Helpers for tests of the real host in a real window (GTK + WebKitGTK under Xvfb).

#include "lib/run.hpp"
#include "quill/framework/app.hpp"
#include "quill/framework/url.hpp"
#include "scenario.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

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
