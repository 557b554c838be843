#include "lib/on_download.hpp"

namespace quill {

// Placeholder until the save dialog for downloads is written: it asks nothing
// and leaves the browser control's own destination in place.
bool on_download(fw::App&, fw::DownloadEvent&) { return true; }

} // namespace quill
