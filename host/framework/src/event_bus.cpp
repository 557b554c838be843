/*
 * Keeps listeners keyed by an increasing id and, on dispatch, calls every listener registered
 * under the event's name, each through guarded under a label naming the event.
 */
#include "quill/framework/event_bus.hpp"

#include "report.hpp"

#include <vector>

namespace quill::fw {

std::uint64_t EventBus::listen(std::string name, Handler handler) {
  const std::uint64_t id = m_next++;
  m_listeners.emplace(id, Listener{std::move(name), std::move(handler)});
  return id;
}

void EventBus::unlisten(std::uint64_t id) { m_listeners.erase(id); }

void EventBus::dispatch(const Event& event) {
  // Listeners may subscribe or unsubscribe while being called.
  std::vector<Handler> handlers;
  // Handlers are copied before any runs, so a listener added during dispatch waits for the next
  // event and one removed still gets this one.
  for (const auto& [id, listener] : m_listeners)
    if (listener.name == event.name) handlers.push_back(listener.handler);
  for (const auto& handler : handlers) guarded("listener of " + event.name, [&] { handler(event); });
}

} // namespace quill::fw
