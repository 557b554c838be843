#pragma once

#include "quill/framework/backend.hpp"

#include <memory>

namespace quill::fw {

/// The GTK 3 + WebKitGTK 4.1 back-end. Fails when no display can be opened.
/// The calling thread becomes the main thread.
Result<std::unique_ptr<Backend>> make_gtk_backend();

} // namespace quill::fw
