#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace quill::testing {

/// A loopback HTTP server on a port of the kernel's choosing that plays a
/// stem host: /stems/<name> answers the bytes put there, and a few paths
/// misbehave (/missing 404, /broken 500, /empty, /truncated, /stall,
/// /to-file redirecting to a file address). It counts the requests per path
/// and keeps the client's port of the last one.
class StemServer {
public:
  StemServer() {
    m_server.Get(R"(/stems/(.+))", [this](const httplib::Request& request, httplib::Response& response) {
      count(request);
      std::lock_guard lock(m_mutex);
      const auto it = m_stems.find(request.matches[1]);
      if (it == m_stems.end()) {
        response.status = 404;
        return;
      }
      response.set_content(it->second, "audio/wav");
    });
    m_server.Get("/missing", [this](const httplib::Request& request, httplib::Response& response) {
      count(request);
      response.status = 404;
      response.set_content("not here", "text/plain");
    });
    m_server.Get("/broken", [this](const httplib::Request& request, httplib::Response& response) {
      count(request);
      response.status = 500;
      response.set_content("oops", "text/plain");
    });
    m_server.Get("/empty", [this](const httplib::Request& request, httplib::Response& response) {
      count(request);
      response.set_content("", "audio/wav");
    });
    m_server.Get("/to-file", [this](const httplib::Request& request, httplib::Response& response) {
      count(request);
      response.set_redirect("file:///etc/hostname");
    });
    // Promises 1000 bytes, sends 10 and hangs up.
    m_server.Get("/truncated", [this](const httplib::Request& request, httplib::Response& response) {
      count(request);
      response.set_content_provider(1000, "audio/wav", [](std::size_t, std::size_t, httplib::DataSink& sink) {
        sink.write("RIFF012345", 10);
        return false;
      });
    });
    // Sends 10 bytes, then nothing until the client gives up or the server stops
    // (past the test's time-out).
    m_server.Get("/stall", [this](const httplib::Request& request, httplib::Response& response) {
      count(request);
      response.set_content_provider(1000, "audio/wav", [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        if (offset == 0) return sink.write("RIFF012345", 10);
        for (int i = 0; i < 1200 && !m_stopping && sink.is_writable(); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return false;
      });
    });
    m_server.set_keep_alive_max_count(1000); // a client keeps its connection for the whole test
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  ~StemServer() {
    m_stopping = true;
    m_server.stop();
    m_thread.join();
  }

  StemServer(const StemServer&) = delete;
  StemServer& operator=(const StemServer&) = delete;

  void put(const std::string& name, std::string bytes) {
    std::lock_guard lock(m_mutex);
    m_stems[name] = std::move(bytes);
  }

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

  int requests(const std::string& path) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_requests.find(path);
    return it == m_requests.end() ? 0 : it->second;
  }

  /// The client's port of the last request for `path` (one per connection).
  int client_port(const std::string& path) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_ports.find(path);
    return it == m_ports.end() ? 0 : it->second;
  }

private:
  void count(const httplib::Request& request) {
    std::lock_guard lock(m_mutex);
    ++m_requests[request.path];
    m_ports[request.path] = request.remote_port;
  }

  httplib::Server m_server;
  int m_port = 0;
  std::thread m_thread;
  std::atomic<bool> m_stopping{false};
  mutable std::mutex m_mutex;
  std::map<std::string, std::string> m_stems;
  std::map<std::string, int> m_requests;
  std::map<std::string, int> m_ports;
};

} // namespace quill::testing
