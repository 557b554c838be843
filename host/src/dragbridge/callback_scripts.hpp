#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quill {

// The one-line scripts through which the drag-out cache answers the page.
// Pages that offer drag-out define the callbacks; the guard makes the call a
// no-op everywhere else.

/// window.__macDragPrepared('token', ready, total)
std::string prepared_script(std::string_view token, std::size_t ready, std::size_t total);

/// window.__macDragCached('key', true|false)
std::string cached_script(std::string_view key, bool ok);

} // namespace quill
