/*
 * Shared test helpers. TestApp builds an App on HeadlessBackend with one window "main", sends page
 * calls through the back-end with the app's invocation key, and waits for their replies. resolved
 * and rejected build the reply JSON that those calls settle to.
 */
#pragma once

#include "quill/framework/app.hpp"
#include "quill/framework/headless.backend.hpp"

#include <memory>

namespace quill::fw::testing {

inline constexpr const char* remote_page = "https://app.example.com/index.html";
inline constexpr const char* local_page = "quillapp://localhost/index.html";

/// A grant for the window "main": local pages, or pages of app.example.com over https.
inline Grant main_grant(bool local) {
  std::vector<GlobPattern> windows{GlobPattern::compile("main").value()};
  if (local) return {windows, Grant::Local{}};
  return {windows, UrlPattern::compile("https://app.example.com").value()};
}

/// A built application on the headless back-end with one window "main".
struct TestApp {
  HeadlessBackend* backend = nullptr;
  std::unique_ptr<App> app;

  static TestApp make(CapabilitySet capabilities, Builder builder = Builder()) {
    Context context;
    context.config.identifier = "test.quill.framework";
    context.package.version = parse_semver("1.2.3").value();
    context.capabilities = std::move(capabilities);
    auto backend = std::make_unique<HeadlessBackend>();
    TestApp test;
    test.backend = backend.get();
    auto built = builder.build(std::move(context), std::move(backend));
    // A failed build or window creation throws with the error text, so a test cannot continue with
    // a null app or a missing window.
    if (!built) throw std::runtime_error(built.error());
    test.app = std::move(built).value();
    auto window = test.app->create_window({.label = "main", .url = remote_page});
    if (!window) throw std::runtime_error(window.error());
    return test;
  }

  std::uint64_t call(const std::string& command, const nlohmann::json& args = nlohmann::json::object(),
                     const std::string& page = remote_page, const std::string& window = "main") {
    // The app's invocation key is passed with every page call; by default a call comes from the
    // remote page in window "main".
    return backend->send_page_call(window, page, app->invocation_key(), command, args);
  }

  /// The reply of `call` once settled (running posted tasks meanwhile).
  nlohmann::json reply(std::uint64_t call) {
    // run_until keeps running posted tasks until this call's answer exists; if none arrives, "<no
    // answer>" is returned so that the comparison fails visibly.
    backend->run_until([&] { return backend->answer(call).has_value(); });
    return backend->answer(call).value_or(nlohmann::json("<no answer>"));
  }
};

inline nlohmann::json resolved(const nlohmann::json& value) { return {{"ok", true}, {"value", value}}; }
inline nlohmann::json rejected(const std::string& text) { return {{"ok", false}, {"error", text}}; }

} // namespace quill::fw::testing
