#pragma once

// The drag source program (drag_source.cpp) run beside the window under test, so a drop on the
// window comes from another process, as from a file manager. Main thread only; the accessors read
// what the program has said so far without waiting.

#include <glib-unix.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

namespace quill::testing {

class DragSourceProcess {
public:
  DragSourceProcess(const std::filesystem::path& program, const std::filesystem::path& file) {
    const std::string program_text = program.string(), file_text = file.string();
    gchar* argv[] = {const_cast<gchar*>(program_text.c_str()), const_cast<gchar*>(file_text.c_str()), nullptr};
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &m_pid,
                                  &m_input, &m_output, nullptr, &error)) {
      std::fprintf(stderr, "cannot start %s: %s\n", program_text.c_str(), error ? error->message : "?");
      g_clear_error(&error);
      return;
    }
    g_unix_set_fd_nonblocking(m_output, TRUE, nullptr);
  }
  ~DragSourceProcess() {
    if (m_pid == 0) return;
    close(m_input); // the program ends at the end of its input
    close(m_output);
    int status = 0;
    for (int i = 0; i < 50 && waitpid(m_pid, &status, WNOHANG) == 0; ++i) g_usleep(20000);
    if (waitpid(m_pid, &status, WNOHANG) == 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, &status, 0);
    }
    g_spawn_close_pid(m_pid);
  }
  DragSourceProcess(const DragSourceProcess&) = delete;
  DragSourceProcess& operator=(const DragSourceProcess&) = delete;

  bool shown() { return read(), m_shown; }
  /// The root point to press for a drag.
  GdkPoint centre() { return read(), m_centre; }
  int drags_ended() { return read(), m_drags_ended; }
  /// Whether the drop target under the pointer has told the source that it takes the drop.
  bool target_takes_it() { return read(), m_action != 0; }
  /// Offers `file` from the next drag on.
  void offer(const std::filesystem::path& file) {
    const std::string line = "offer " + file.string() + "\n";
    if (::write(m_input, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      std::fprintf(stderr, "the drag source did not take the file\n");
  }

private:
  void read() {
    char buffer[512];
    for (ssize_t got; m_pid != 0 && (got = ::read(m_output, buffer, sizeof buffer)) > 0;)
      m_pending.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t end; (end = m_pending.find('\n')) != std::string::npos; m_pending.erase(0, end + 1)) {
      const std::string line = m_pending.substr(0, end);
      if (std::sscanf(line.c_str(), "shown %d %d", &m_centre.x, &m_centre.y) == 2) m_shown = true;
      std::sscanf(line.c_str(), "action %d", &m_action);
      if (line == "ended") ++m_drags_ended, m_action = 0;
    }
  }

  GPid m_pid = 0;
  int m_input = -1;
  int m_output = -1;
  std::string m_pending;
  bool m_shown = false;
  GdkPoint m_centre{};
  int m_action = 0;
  int m_drags_ended = 0;
};

} // namespace quill::testing
