/*
 * Supplies the built-in plug-ins, which route reaches through names like "plugin:app|name". The
 * app module answers package facts, the event module lets pages emit events and listen to them
 * through callbacks evaluated in their window, and the drop module replays files dropped on a
 * window as a click on a page input. Each returns false only for a command it does not know; every
 * call it accepts is answered, so route does not add "not found".
 */
#include "core_plugins.hpp"

#include "quill/framework/app.hpp"
#include "quill/framework/json_read.hpp"
#include "quill/framework/script_escape.hpp"
#include "page_scripts.hpp"

namespace quill::fw {
namespace {

constexpr std::string_view framework_version = "1.0.0";

class AppModule final : public Plugin {
public:
  std::string_view name() const override { return "app"; }
  bool handle(std::string_view command, Invoke& call) override {
    const auto& context = call.app().context();
    if (command == "name") return answer(call, context.package.name);
    if (command == "version") return answer(call, context.package.version.to_string());
    if (command == "identifier") return answer(call, context.config.identifier);
    if (command == "framework_version") return answer(call, std::string(framework_version));
    // The bundle type is always answered as null.
    if (command == "bundle_type") return answer(call, nullptr);
    return false;
  }

private:
  static bool answer(Invoke& call, const nlohmann::json& value) {
    call.responder().resolve(value);
    return true;
  }
};

// Page listeners of application events: the payload goes back to the page
// through a callback registered with the internal page object.
class EventModule final : public Plugin {
public:
  std::string_view name() const override { return "event"; }
  bool handle(std::string_view command, Invoke& call) override {
    // Both names broadcast through App::emit; the payload member, or null when absent or when args
    // is not an object, is passed on as JSON text.
    if (command == "emit" || command == "emit_to") {
      auto event = call.arg("event", read_string);
      if (!event) return reject(call, event.error());
      const auto payload = call.args().is_object() ? call.args().value("payload", nlohmann::json()) : nlohmann::json();
      call.app().emit(event.value(), payload.dump());
      call.responder().resolve(nullptr);
      return true;
    }
    if (command == "listen") {
      auto event = call.arg("event", read_string);
      if (!event) return reject(call, event.error());
      auto handler = call.arg("handler", [](const nlohmann::json& value) -> Result<std::uint64_t> {
        if (!value.is_number_unsigned()) return make_error(json_type_error(value, "u32"));
        return value.get<std::uint64_t>();
      });
      if (!handler) return reject(call, handler.error());
      // The listener holds the window weakly, so a registered listener does not keep a closed
      // window alive and does nothing once it is gone.
      std::weak_ptr<Window> window = call.window();
      const std::uint64_t callback = handler.value();
      const auto id = call.app().listen(event.value(), [window, callback](const Event& fired) {
        if (auto target = window.lock())
          target->eval("window.__QUILL_INTERNALS__.runCallback(" + std::to_string(callback) + ", " +
                       js_double_quoted(fired.payload.empty() ? "null" : fired.payload) + ")");
      });
      // The listener id is what the page later passes to "unlisten" as "eventId".
      call.responder().resolve(id);
      return true;
    }
    if (command == "unlisten") {
      auto id = call.arg("eventId", [](const nlohmann::json& value) -> Result<std::uint64_t> {
        if (!value.is_number_unsigned()) return make_error(json_type_error(value, "u32"));
        return value.get<std::uint64_t>();
      });
      if (!id) return reject(call, id.error());
      call.app().unlisten(id.value());
      call.responder().resolve(nullptr);
      return true;
    }
    return false;
  }

private:
  static bool reject(Invoke& call, const std::string& text) {
    call.responder().reject(text);
    return true;
  }
};

// The files that another program dropped on the calling window, once: they answer the file chooser
// that a click on the page's input `input` opens next, so the page gets them as picked files.
class DropModule final : public Plugin {
public:
  std::string_view name() const override { return "drop"; }
  bool handle(std::string_view command, Invoke& call) override {
    if (command != "take") return false;
    auto input = call.arg("input", read_string);
    if (!input) {
      call.responder().reject(input.error());
      return true;
    }
    // take reports whether files were waiting for this window's label; only then is a click on the
    // input evaluated.
    const bool armed = call.app().dropped_files().take(call.window()->label());
    // eval_at runs the click only while the window still shows the origin of the calling page.
    if (armed) call.window()->eval_at(call.page_url(), click_element_script(input.value()));
    call.responder().resolve(armed);
    return true;
  }
};

} // namespace

std::vector<std::unique_ptr<Plugin>> make_core_plugins() {
  std::vector<std::unique_ptr<Plugin>> plugins;
  // Order here is the order in which route asks plug-ins that share a name.
  plugins.push_back(std::make_unique<AppModule>());
  plugins.push_back(std::make_unique<EventModule>());
  plugins.push_back(std::make_unique<DropModule>());
  return plugins;
}

} // namespace quill::fw
