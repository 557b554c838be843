/*
 * Reads the WM_NAME and WM_CLASS that the X server holds for a GTK window, as a window manager
 * would. A null or unrealised widget, or a failed read, gives an empty string. Xlib-allocated
 * buffers are freed after copying.
 */
#include "x_window.hpp"

#include <X11/Xutil.h>
#include <gdk/gdkx.h>

namespace quill::testing {
namespace {

Display* x_display() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

/// The X window of `window`, or None while it has none.
Window x_id(GtkWidget* window) {
  GdkWindow* gdk = window ? gtk_widget_get_window(window) : nullptr;
  return gdk ? gdk_x11_window_get_xid(gdk) : None;
}

} // namespace

std::string x_window_name(GtkWidget* window) {
  const Window id = x_id(window);
  XTextProperty property{};
  if (id == None || XGetWMName(x_display(), id, &property) == 0 || property.value == nullptr) return {};
  // Copies by nitems rather than up to a NUL.
  std::string name(reinterpret_cast<const char*>(property.value), property.nitems);
  XFree(property.value);
  return name;
}

std::string x_window_class(GtkWidget* window) {
  const Window id = x_id(window);
  XClassHint hint{};
  if (id == None || XGetClassHint(x_display(), id, &hint) == 0) return {};
  // A missing part becomes empty but keeps the slash, so only res_name gives "name/".
  std::string both = std::string(hint.res_name ? hint.res_name : "") + "/" + (hint.res_class ? hint.res_class : "");
  XFree(hint.res_name);
  XFree(hint.res_class);
  return both;
}

} // namespace quill::testing
