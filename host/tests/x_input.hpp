#pragma once

// Real input for the real-window tests: XTest moves the pointer and presses buttons and
// keys in the X server, so GTK gets them as it gets a user's (grabs, drags, focus).

#include <gtk/gtk.h>

namespace quill::testing {

/// The root coordinates of `widget`'s top-left corner.
GdkPoint screen_origin(GtkWidget* widget);

void move_pointer(int x, int y);
void press_button(bool down);
/// Presses or releases the key of `keyval` (a GDK_KEY_ value).
void press_key(guint keyval, bool down);

} // namespace quill::testing
