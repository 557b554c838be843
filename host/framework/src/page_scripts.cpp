// Every script that the framework adds to pages, in one place.
#include "page_scripts.hpp"

#include "quill/framework/bridge_protocol.hpp"
#include "quill/framework/script_escape.hpp"

namespace quill::fw {
namespace {

// The internal page object: the only way from a page to the host. The key
// stays in the closure; the object cannot be replaced by page scripts.
constexpr std::string_view bridge_template = R"js((function () {
  'use strict';
  var key = @KEY@;
  var post = @POST@;
  var callbacks = new Map();
  var nextCallback = 1;
  function invoke(cmd, args) {
    var message = { key: key, cmd: String(cmd) };
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      var view = args instanceof ArrayBuffer ? new Uint8Array(args)
        : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      message.bytes = Array.prototype.slice.call(view);
    } else {
      message.args = args === undefined ? {} : args;
    }
    return Promise.resolve(post(JSON.stringify(message))).then(function (reply) {
      var answer = JSON.parse(reply);
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  }
  var internals = Object.freeze({
    invoke: invoke,
    transformCallback: function (fn) { var id = nextCallback++; callbacks.set(id, fn); return id; },
    unregisterCallback: function (id) { callbacks.delete(id); },
    runCallback: function (id, payload) { var fn = callbacks.get(id); if (fn) fn(JSON.parse(payload)); }
  });
  Object.defineProperty(window, '__QUILL_INTERNALS__', { value: internals });
})();)js";

// Replaces only the first occurrence. Each template here holds each of its markers exactly once,
// and the marker must be present.
std::string replace_once(std::string text, std::string_view marker, std::string_view value) {
  text.replace(text.find(marker), marker.size(), value);
  return text;
}

} // namespace

// The key becomes a double-quoted JS string literal kept inside the closure, while post_function
// goes in as raw JavaScript. It must be a function that takes the JSON message text and returns
// the reply text or a promise of it, shaped as {ok, value} or as a falsy ok with an error.
std::string bridge_script(std::string_view key, std::string_view post_function) {
  return replace_once(replace_once(std::string(bridge_template), "@KEY@", js_double_quoted(key)), "@POST@",
                      post_function);
}

namespace {

// Sends clicked links that `@WHEN@` selects (web, mail and phone addresses
// only) to a plug-in command instead of following them.
constexpr std::string_view link_click_template = R"js((function () {
  var internals = window.__QUILL_INTERNALS__;
  if (!internals) return;
  document.addEventListener('click', function (event) {
    if (event.defaultPrevented) return;
    var link = event.target && event.target.closest ? event.target.closest('a[href]') : null;
    if (!link || !(@WHEN@)) return;
    var url;
    try { url = new URL(link.href, location.href); } catch (e) { return; }
    if (['http:', 'https:', 'mailto:', 'tel:'].indexOf(url.protocol) === -1) return;
    event.preventDefault();
    internals.invoke(@COMMAND@, { @KEY@: url.href }).catch(function () {});
  }, true);
})();)js";

// when is inserted as a raw JS condition that may use event and link. command is single-quoted,
// but key goes in unquoted as a property name, so it must be a valid identifier.
std::string link_click_script(std::string_view when, std::string_view command, std::string_view key) {
  std::string script(link_click_template);
  script = replace_once(std::move(script), "@WHEN@", when);
  script = replace_once(std::move(script), "@COMMAND@", js_single_quoted(command));
  return replace_once(std::move(script), "@KEY@", key);
}

} // namespace

// Ctrl- or Shift-clicked web, mail and phone links go to the opener plug-in as { url: href }.
std::string opener_page_script() {
  return link_click_script("event.ctrlKey || event.shiftKey", "plugin:opener|open_url", "url");
}

// Links with target _blank go to the shell plug-in as { path: href }.
std::string shell_page_script() { return link_click_script("link.target === '_blank'", "plugin:shell|open", "path"); }

// Both overrides need the bridge installed earlier; otherwise the script does nothing. alert
// returns at once and ignores failures, while confirm returns the invoke promise rather than a
// boolean, so page code must await it.
std::string dialog_page_script() {
  return R"js((function () {
  var internals = window.__QUILL_INTERNALS__;
  if (!internals) return;
  window.alert = function (message) {
    internals.invoke('plugin:dialog|message', { message: String(message) }).catch(function () {});
  };
  window.confirm = function (message) {
    return internals.invoke('plugin:dialog|confirm', { message: String(message) });
  };
})();)js";
}

// The id is single-quoted, and a missing element makes the script do nothing.
std::string click_element_script(std::string_view id) {
  return replace_once(R"js((function () {
  var element = document.getElementById(@ID@);
  if (element) element.click();
})();)js",
                      "@ID@", js_single_quoted(id));
}

} // namespace quill::fw
