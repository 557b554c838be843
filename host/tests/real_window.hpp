#pragma once

// Helpers for tests of the real host in a real window (GTK + WebKitGTK under Xvfb).

#include "quill/framework/url.hpp"
#include "scenario.hpp"

#include <httplib.h>

#include <string>
#include <thread>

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

} // namespace quill::testing
