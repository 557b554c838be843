#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace quill::fw {

/// A named application event; the payload is JSON text.
struct Event {
  std::string name;
  std::string payload;
};

/// Listeners of named application events. Main thread only; `App::emit`
/// brings events from other threads.
class EventBus {
public:
  using Handler = std::function<void(const Event&)>;

  std::uint64_t listen(std::string name, Handler handler);
  void unlisten(std::uint64_t id);
  /// Calls every listener of `event.name`, in subscription order.
  void dispatch(const Event& event);

private:
  struct Listener {
    std::string name;
    Handler handler;
  };
  std::map<std::uint64_t, Listener> m_listeners;
  std::uint64_t m_next = 1;
};

} // namespace quill::fw
