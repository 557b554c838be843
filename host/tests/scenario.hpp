#pragma once

// Runs test or benchmark steps on the GTK main thread, one after the other.

#include <glib.h>

#include <cstddef>
#include <functional>
#include <vector>

namespace quill::testing {

/// Steps run on the main thread, each polled every 100 ms until it is done.
class Scenario {
public:
  using Step = std::function<bool()>; // true when done
  explicit Scenario(std::vector<Step> steps) : m_steps(std::move(steps)) {}

  /// The deadline stays below ctest's limit for window tests, so a stuck step is reported by name.
  void start(int deadline_seconds = 600) {
    m_deadline = g_get_monotonic_time() + gint64{deadline_seconds} * G_USEC_PER_SEC;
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

} // namespace quill::testing
