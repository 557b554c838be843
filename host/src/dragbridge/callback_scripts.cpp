/*
 * Builds the one-line scripts that report drag-out progress to the page. The token or key goes
 * through fw::js_single_quoted, and the counts and flag are written as plain script literals.
 */
#include "dragbridge/callback_scripts.hpp"

#include "quill/framework/script_escape.hpp"

namespace quill {

std::string prepared_script(std::string_view token, std::size_t ready, std::size_t total) {
  return "window.__macDragPrepared && window.__macDragPrepared(" + fw::js_single_quoted(token) + ", " +
         std::to_string(ready) + ", " + std::to_string(total) + ");";
}

std::string cached_script(std::string_view key, bool ok) {
  return "window.__macDragCached && window.__macDragCached(" + fw::js_single_quoted(key) + ", " +
         (ok ? "true" : "false") + ");";
}

} // namespace quill
