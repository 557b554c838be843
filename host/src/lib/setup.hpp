#pragma once

#include "quill/framework/app.hpp"

namespace quill {

/// Opens the main window on the service's web origin with its two start-up
/// scripts and subscribes the deep-link listener. Called once by the framework.
fw::Result<void> setup(fw::App& app);

} // namespace quill
