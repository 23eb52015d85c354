#pragma once

#include <functional>

typedef struct _GdkDisplay GdkDisplay;
typedef struct _GtkWindow GtkWindow;

namespace vantrel {

// Shows the window with the keyboard focus. The window manager hands the focus only to
// a window that claims a user action newer than the focused window's. A hotkey's press
// is taken off the root window before GDK sees it, so GDK claims none, and a window a
// hotkey opens would stay without the keyboard. The server's present time is that
// action's time, near enough.
void present_at_server_time(GtkWindow* window);

// Runs `steps` with the X server held, so that no other client's requests or input
// come between them.
void with_server_held(GdkDisplay* display, const std::function<void()>& steps);

}  // namespace vantrel
