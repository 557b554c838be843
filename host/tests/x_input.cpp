/*
 * Converts a widget's position to root coordinates and injects pointer motion, button 1 and key
 * events into GDK's default X display through XTest. Each event is flushed at once so the server
 * sees it before the test continues.
 */
#include "x_input.hpp"

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace quill::testing {
namespace {

Display* x_display() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

} // namespace

GdkPoint screen_origin(GtkWidget* widget) {
  GdkPoint origin{0, 0};
  gdk_window_get_origin(gtk_widget_get_window(widget), &origin.x, &origin.y);
  GtkAllocation box;
  gtk_widget_get_allocation(widget, &box);
  // A widget without its own GdkWindow draws inside its parent's, so its allocation is an offset
  // within that window.
  if (!gtk_widget_get_has_window(widget)) {
    origin.x += box.x;
    origin.y += box.y;
  }
  return origin;
}

void move_pointer(int x, int y) {
  // A screen number of -1 means the screen the pointer is on.
  XTestFakeMotionEvent(x_display(), -1, x, y, CurrentTime);
  XFlush(x_display());
}

void press_button(bool down) {
  XTestFakeButtonEvent(x_display(), 1, down ? True : False, CurrentTime);
  XFlush(x_display());
}

void press_key(guint keyval, bool down) {
  XTestFakeKeyEvent(x_display(), XKeysymToKeycode(x_display(), keyval), down ? True : False, CurrentTime);
  XFlush(x_display());
}

} // namespace quill::testing
