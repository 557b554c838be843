#pragma once

#include "quill/framework/app.hpp"

namespace quill {

/// The main window's download handler: true lets the download go on.
bool on_download(fw::App& app, fw::DownloadEvent& event);

} // namespace quill
