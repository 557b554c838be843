#pragma once

#include "quill/framework/context.hpp"
#include "quill/framework/result.hpp"

#include <string_view>

namespace quill::context {

/// The service's web origin that the main window opens (a build setting).
std::string_view web_origin();

/// The program's capability set for pages of `origin` (scheme://host[:port]):
/// the bridge commands for local pages and for that host and its sub-domains
/// over the origin's scheme; the framework's default commands for local pages only.
fw::Result<fw::CapabilitySet> build_capability_set(std::string_view origin);

/// The compiled-in application context. Built once, on the context thread.
fw::Result<fw::Context> build_context();

} // namespace quill::context
