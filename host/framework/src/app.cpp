/*
 * Builds the application and carries page calls from its windows to handlers. Builder collects the
 * command handler, plug-ins and setup hook, and build moves them into an App, registers the asset
 * scheme and initializes the core plug-ins before the added ones. create_window gives each page
 * the bridge script bound to the builder's random key. Each page message is parsed, checked
 * against that key and against the capability set, then routed to a plug-in or to the command
 * handler, and its Responder settles the page's call on the main thread. Closing the last window
 * quits the back-end loop.
 */
#include "quill/framework/app.hpp"

#include "core_plugins.hpp"
#include "quill/framework/bridge_protocol.hpp"
#include "quill/framework/random_token.hpp"
#include "quill/framework/script_escape.hpp"
#include "report.hpp"

#include <cstdio>

namespace quill::fw {

// ---------------------------------------------------------------------------
// Builder
// ---------------------------------------------------------------------------

Builder::Builder(BuilderOptions options) : m_options(std::move(options)), m_key(random_token(32)) {
  // The key is drawn once per builder and moved into the App by build, so every window of one
  // application shares it.
  trace("builder");
}

void Builder::trace(std::string_view step) const {
  if (m_options.trace) m_options.trace(step);
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  trace("invoke_handler");
  m_handler = std::move(handler);
  return *this;
}

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  // The plug-in is dereferenced for its name, so it must not be null.
  trace("plugin " + std::string(plugin->name()));
  m_plugins.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  trace("setup");
  m_setup = std::move(hook);
  return *this;
}

Result<std::unique_ptr<App>> Builder::build(Context context, std::unique_ptr<Backend> backend) {
  trace("build");
  if (!backend) return make_error("no back-end");
  // Without an asset table every request to the app scheme answers 404 instead of dereferencing
  // null.
  if (!context.assets) context.assets = std::make_shared<EmptyAssetTable>();
  std::unique_ptr<App> app(new App(std::move(context), std::move(backend), std::move(m_options)));
  app->m_key = std::move(m_key);
  app->m_state = std::move(m_state);
  app->m_handler = std::move(m_handler);
  app->m_setup = std::move(m_setup);
  // Core plug-ins come first, so in route a plug-in added here that shares a core name is only
  // asked after the core one declines the command.
  app->m_plugins = make_core_plugins();
  for (auto& plugin : m_plugins) app->m_plugins.push_back(std::move(plugin));

  auto assets = app->m_context.assets;
  // The handler owns a shared pointer to the table, so it stays usable for as long as the back-end
  // keeps the handler.
  app->m_backend->register_scheme(std::string(app_scheme), [assets](const std::string& uri) {
    return serve_asset(*assets, app_scheme, uri);
  });
  for (auto& plugin : app->m_plugins) {
    app->trace("initialize plugin " + std::string(plugin->name()));
    // Initialization stops at the first failing plug-in; the plug-ins after it are never
    // initialized and the half-built App is dropped with the error.
    Result<void> initialized = plugin->initialize(*app);
    if (!initialized) return make_error("plug-in " + std::string(plugin->name()) + " failed: " + initialized.error());
  }
  return app;
}

// ---------------------------------------------------------------------------
// App
// ---------------------------------------------------------------------------

App::App(Context context, std::unique_ptr<Backend> backend, BuilderOptions options)
    : m_context(std::move(context)), m_backend(std::move(backend)), m_args(std::move(options.args)),
      m_trace(std::move(options.trace)),
      m_tasks(std::make_unique<TaskRuntime>(options.worker_threads, options.blocking_threads)) {}

// Order matters: workers may still touch windows and state, native windows are detached before the
// map that holds them goes, and then the closed windows whose detach was still waiting in a posted
// task.
App::~App() {
  // Tasks may still reach windows and state: stop them before anything else goes.
  m_tasks->shutdown();
  for (auto& [label, window] : m_windows) window->detach();
  m_windows.clear();
  // A closed window's native part still has its signals, which reach this application.
  for (const auto& closed : m_closed)
    if (auto window = closed.lock()) window->detach();
}

void App::trace(std::string_view step) const {
  if (m_trace) m_trace(step);
}

Result<int> App::run() {
  // An exit requested before run returns that code without starting the back-end loop; a request
  // made later is not looked at here.
  if (m_exit_request) return *m_exit_request;
  trace("run");
  // The setup hook runs inside the loop; an exception or error from it is kept and the loop is
  // quit with 101, so run reports the setup error instead of the exit code.
  const int code = m_backend->run([this] {
    trace("setup hook");
    if (!m_setup) return;
    Result<void> done;
    try {
      done = m_setup(*this);
    } catch (const std::exception& e) {
      done = make_error(e.what());
    }
    if (!done) {
      m_setup_error = done.error();
      m_backend->quit(101);
    }
  });
  if (m_setup_error) return make_error("Failed to setup app: error encountered during setup hook: " + *m_setup_error);
  return code;
}

void App::post(std::function<void()> task) {
  // Each main-thread task runs through guarded, so a throwing task is reported instead of escaping
  // into the back-end loop.
  m_backend->post([task = std::move(task)] { guarded("a main-thread task", task); });
}

void App::emit(std::string name, std::string payload) {
  auto deliver = [this, event = Event{std::move(name), std::move(payload)}] { m_events.dispatch(event); };
  // On the main thread the listeners run before emit returns; from any other thread the event is
  // queued, so the event registry is only touched on the main thread.
  if (on_main_thread())
    deliver();
  else
    post(std::move(deliver));
}

void App::request_exit(int exit_code) { m_exit_request = exit_code; }

Result<std::shared_ptr<Window>> App::create_window(WindowOptions options) {
  if (m_windows.contains(options.label)) return make_error("a window labelled " + options.label + " already exists");
  // The bridge script is first, then plug-in page scripts, then the caller's own, so later scripts
  // can rely on the bridge being present.
  std::vector<std::string> scripts{bridge_script(m_key, m_backend->page_post_function())};
  for (const auto& plugin : m_plugins)
    for (auto& script : plugin->page_scripts()) scripts.push_back(std::move(script));
  for (auto& script : options.startup_scripts) scripts.push_back(std::move(script));
  options.startup_scripts = std::move(scripts);
  // The default icon is used only when neither PNG data nor RGBA pixels were given.
  if (options.icon_png.empty() && options.icon_rgba.pixels.empty()) {
    const Icon& icon = m_context.default_icon;
    options.icon_rgba = {.width = icon.width, .height = icon.height, .pixels = icon.rgba};
  }

  auto window = std::make_shared<Window>(*this, options.label);
  // The callbacks hold only a weak pointer, so the native window does not keep its Window alive; a
  // message arriving after the Window is gone is dropped.
  std::weak_ptr<Window> weak = window;
  WindowCallbacks callbacks{
      .on_message =
          [this, weak](PageMessage message) {
            if (auto target = weak.lock()) handle_page_message(target, std::move(message));
          },
      .on_closed = [this, label = options.label] { window_closed(label); },
      .on_file_drop = [this, label = options.label](const FileDrop& drop) { m_dropped.grant(label, drop); },
      .on_file_chooser = [this, label = options.label](bool multiple) { return m_dropped.answer_chooser(label, multiple); },
  };
  // The Window exists before the native part so the callbacks can refer to it; on failure it is
  // never registered and the label stays free.
  auto native = m_backend->create_window(options, std::move(callbacks));
  if (!native) return make_error(native.error());
  window->attach(std::move(native).value());
  m_windows.emplace(options.label, window);
  trace("window " + options.label);
  return window;
}

std::shared_ptr<Window> App::get_window(std::string_view label) const {
  const auto it = m_windows.find(label);
  return it == m_windows.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Window>> App::windows() const {
  std::vector<std::shared_ptr<Window>> out;
  for (const auto& [label, window] : m_windows) out.push_back(window);
  return out;
}

// An unknown label, for example a second close notification, is ignored.
void App::window_closed(const std::string& label) {
  const auto it = m_windows.find(label);
  if (it == m_windows.end()) return;
  auto window = it->second;
  m_windows.erase(it);
  window->mark_closed();
  // The native window is inside its own close notification: let it go later.
  std::erase_if(m_closed, [](const std::weak_ptr<Window>& closed) { return closed.expired(); });
  m_closed.push_back(window);
  post([window] { window->detach(); });
  // Closing the last open window ends the loop with exit code 0.
  if (m_windows.empty()) m_backend->quit(0);
}

Responder App::make_responder(const std::shared_ptr<Window>& window, std::uint64_t id) {
  std::weak_ptr<Window> weak = window;
  Backend* backend = m_backend.get();
  // The responder may be answered from any thread; settling is moved to the main thread, and a
  // reply for a window that is gone is dropped.
  return Responder([weak, id, backend](std::string reply) {
    auto settle = [weak, id, reply = std::move(reply)]() mutable {
      if (auto target = weak.lock()) target->settle(id, std::move(reply));
    };
    if (backend->on_main_thread())
      settle();
    else
      backend->post(std::move(settle));
  });
}

void App::handle_page_message(const std::shared_ptr<Window>& window, PageMessage message) {
  // A dropped call is never answered: the page's promise stays pending.
  auto parsed = parse_page_message(message.body);
  if (!parsed) {
    std::fprintf(stderr, "Quillorbit: dropped a malformed page message (%s)\n", parsed.error().c_str());
    window->keep_unanswered(std::move(message.reply));
    return;
  }
  PageCall& page_call = parsed.value();
  if (!keys_equal(page_call.key, m_key)) {
    // The name is the page's text: quoted and escaped, it stays on one line.
    std::fprintf(stderr, "Quillorbit: dropped page call %s from window `%s`: invalid invocation key\n",
                 js_double_quoted(page_call.command).c_str(), window->label().c_str());
    window->keep_unanswered(std::move(message.reply));
    return;
  }
  // The call is registered before the capability check, so a rejection still settles the page's
  // promise through the responder.
  const std::uint64_t id = window->add_pending(std::move(message.reply));
  Invoke call(*this, window, std::move(page_call.command), std::move(page_call.args), std::move(page_call.bytes),
              make_responder(window, id), message.page_url, std::move(page_call.unreadable));
  // The origin comes from the address the page reported; a page of the app scheme counts as local,
  // any other parseable address as remote.
  const auto origin = PageOrigin::classify(message.page_url, app_scheme);
  if (!m_context.capabilities.allows(call.command(), window->label(), origin)) {
    call.responder().reject(not_allowed_text(call.command()));
    return;
  }
  // A handler may move the call into a task: keep what is needed afterwards.
  const Responder responder = call.responder();
  const std::string command = call.command();
  try {
    route(call);
  } catch (const std::exception& e) {
    report_failure("command " + command, e.what());
    responder.reject("command " + command + " failed: " + e.what());
  } catch (...) {
    report_failure("command " + command, "unknown exception");
    responder.reject("command " + command + " failed");
  }
}

// A name like "plugin:event|listen" goes to the plug-in named "event" with the command "listen"; a
// "plugin:" name never reaches the command handler, and one without '|' falls through to "not
// found".
void App::route(Invoke& call) {
  const std::string command = call.command();
  const Responder responder = call.responder();
  const std::string_view name = command;
  if (name.starts_with("plugin:")) {
    // Seven is the length of the "plugin:" prefix.
    const std::string_view rest = name.substr(7);
    if (const auto bar = rest.find('|'); bar != std::string_view::npos) {
      const std::string_view plugin_name = rest.substr(0, bar);
      for (auto& plugin : m_plugins)
        if (plugin->name() == plugin_name && plugin->handle(rest.substr(bar + 1), call)) return;
    }
  } else if (m_handler && m_handler(call)) {
    return;
  }
  // Reached when nothing handled the call; a handler that returned true must answer the responder
  // itself.
  responder.reject("Command " + command + " not found");
}

} // namespace quill::fw
