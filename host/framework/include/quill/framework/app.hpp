#pragma once

#include "quill/framework/backend.hpp"
#include "quill/framework/context.hpp"
#include "quill/framework/dropped_files.hpp"
#include "quill/framework/event_bus.hpp"
#include "quill/framework/invoke.hpp"
#include "quill/framework/plugin.hpp"
#include "quill/framework/result.hpp"
#include "quill/framework/state_registry.hpp"
#include "quill/framework/task_runtime.hpp"
#include "quill/framework/window.hpp"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quill::fw {

/// The program's own command handler: true when it knows the command (it then
/// owns the call and settles it, possibly later), false to leave it unsettled.
using CommandHandler = std::function<bool(Invoke&)>;
using SetupHook = std::function<Result<void>(class App&)>;
/// Receives one line per start-up step (builder calls, build, setup).
using TraceSink = std::function<void(std::string_view step)>;

struct BuilderOptions {
  std::vector<std::string> args; // the process's command line, program path first
  TraceSink trace;
  std::size_t worker_threads = 2;
  std::size_t blocking_threads = 4;
};

class App {
public:
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  /// Runs the event loop (calling the setup hook once it is ready) until the
  /// last window closes. An error when the setup hook failed.
  Result<int> run();

  // Safe from any thread.
  const Context& context() const { return m_context; }
  const Config& config() const { return m_context.config; }
  const PackageInfo& package_info() const { return m_context.package; }
  const std::vector<std::string>& args() const { return m_args; }
  template <class T>
  T& state() const {
    return m_state.get<T>();
  }
  TaskRuntime& tasks() { return *m_tasks; }
  Backend& backend() { return *m_backend; }
  bool on_main_thread() const { return m_backend->on_main_thread(); }
  /// Runs `task` on the main thread; an exception from it is reported, not thrown.
  void post(std::function<void()> task);
  /// Delivers a named event to its listeners on the main thread.
  void emit(std::string name, std::string payload);
  /// Before `run`: end the process with `exit_code` once the build is done.
  void request_exit(int exit_code);
  /// The invocation key of this run (never shown to pages except through the
  /// framework's own start-up script).
  const std::string& invocation_key() const { return m_key; }

  template <class P>
  P* plugin() const {
    for (const auto& plugin : m_plugins)
      if (auto* typed = dynamic_cast<P*>(plugin.get())) return typed;
    return nullptr;
  }

  // Main thread only.
  /// Files that other programs dropped on windows, until their pages take them.
  DroppedFiles& dropped_files() { return m_dropped; }
  std::uint64_t listen(std::string event, EventBus::Handler handler) { return m_events.listen(std::move(event), std::move(handler)); }
  void unlisten(std::uint64_t id) { m_events.unlisten(id); }
  Result<std::shared_ptr<Window>> create_window(WindowOptions options);
  std::shared_ptr<Window> get_window(std::string_view label) const;
  std::vector<std::shared_ptr<Window>> windows() const;

private:
  friend class Builder;
  friend class Window;
  App(Context context, std::unique_ptr<Backend> backend, BuilderOptions options);

  void trace(std::string_view step) const;
  void handle_page_message(const std::shared_ptr<Window>& window, PageMessage message);
  void route(Invoke& call);
  void window_closed(const std::string& label);
  Responder make_responder(const std::shared_ptr<Window>& window, std::uint64_t id);

  Context m_context;
  DroppedFiles m_dropped;
  std::unique_ptr<Backend> m_backend;
  std::vector<std::string> m_args;
  TraceSink m_trace;
  std::string m_key;
  StateRegistry m_state;
  CommandHandler m_handler;
  std::vector<std::unique_ptr<Plugin>> m_plugins;
  SetupHook m_setup;
  EventBus m_events;
  std::map<std::string, std::shared_ptr<Window>, std::less<>> m_windows;
  std::vector<std::weak_ptr<Window>> m_closed; // closed, their native part let go later
  std::optional<int> m_exit_request;
  std::optional<std::string> m_setup_error;
  std::unique_ptr<TaskRuntime> m_tasks; // last: its threads stop first
};

/// Collects state, the command handler, plug-ins and the setup hook, then
/// builds the application from a context and a back-end.
class Builder {
public:
  /// Draws this run's invocation key (256 bits from the system's random source).
  explicit Builder(BuilderOptions options = {});

  /// Registers a new T built from `args` as application state (once per type).
  template <class T, class... Args>
  Builder& manage(Args&&... args) {
    trace("manage " + demangled_type_name(typeid(T)));
    m_state.manage(std::make_shared<T>(std::forward<Args>(args)...));
    return *this;
  }
  Builder& invoke_handler(CommandHandler handler);
  Builder& plugin(std::unique_ptr<Plugin> plugin);
  Builder& setup(SetupHook hook);

  /// Creates the runtime, registers the core command groups, serves the
  /// asset table and initialises the plug-ins in the order they were added.
  Result<std::unique_ptr<App>> build(Context context, std::unique_ptr<Backend> backend);

private:
  void trace(std::string_view step) const;

  BuilderOptions m_options;
  std::string m_key;
  StateRegistry m_state;
  CommandHandler m_handler;
  std::vector<std::unique_ptr<Plugin>> m_plugins;
  SetupHook m_setup;
};

} // namespace quill::fw
