#pragma once

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace vantrel {

// How a window of ours shows on a desktop without a compositing manager.

// Without a compositing manager a transparent window shows black wherever its page
// paints nothing. Such a window is cut to what its page paints, for the eye and the
// pointer alike (the desktop beneath shows and takes the clicks there), read back from
// the page whenever the window shows or changes size; with a compositing manager it
// keeps its whole rectangle.
void follow_page_shape(GtkWidget* window, WebKitWebView* view);

// WebKit paints a view's accelerated frame right only when it is asked for all of it:
// asked for a part (the strips a window moving over it uncovers, where no compositing
// manager keeps every window's picture) it fills that part mirrored top to bottom and
// leaves the part itself as it was. Such a window answers a partial redraw with a whole one.
void redraw_whole_frames(GtkWidget* window);

}  // namespace vantrel
