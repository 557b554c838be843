#pragma once

// What the X server holds of a window, as a window manager reads it.

#include <gtk/gtk.h>

#include <string>

namespace quill::testing {

/// The WM_NAME of `window` (realised), the title a window manager shows.
std::string x_window_name(GtkWidget* window);

/// The two parts of the WM_CLASS of `window` (realised): "name/class".
std::string x_window_class(GtkWidget* window);

} // namespace quill::testing
