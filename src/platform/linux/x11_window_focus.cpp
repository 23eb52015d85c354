/*
 * Two X11 helpers for GTK windows: presenting a window stamped with the server's current time, and
 * running steps between a server grab and ungrab.
 */
#include "platform/linux/x11_window_focus.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace vantrel {

void present_at_server_time(GtkWindow* window) {
  GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(window));
  if (shown && GDK_IS_X11_WINDOW(shown)) {
    gtk_window_present_with_time(window, gdk_x11_get_server_time(shown));
  }
}

void with_server_held(GdkDisplay* display, const std::function<void()>& steps) {
  gdk_x11_display_grab(display);
  steps();
  gdk_x11_display_ungrab(display);
}

}  // namespace vantrel
