#pragma once

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace vantrel {

// How a window of ours shows on a desktop without a compositing manager.

// Without a compositing manager a transparent window shows black wherever its page
// paints nothing. Such a window is cut to what its page paints, for the eye and the
// pointer alike (the desktop beneath shows and takes the clicks there), read back from
// the page whenever the window shows or changes size, or the page says it paints
// something new; with a compositing manager it keeps its whole rectangle. It shows
// nothing until its page's first frame is on screen: WebKit paints a page only once
// its window has mapped, a second or two later on a busy machine, and the window
// showed black until then.
void follow_page_shape(GtkWidget* window, WebKitWebView* view);

// The page of a window that follows its page's shape says that a frame of what it now
// paints is on screen: the window is cut to it from now on.
void page_painted(GtkWidget* window);

// WebKit paints a view's accelerated frame right only when it is asked for all of it:
// asked for a part (the strips a window moving over it uncovers, where no compositing
// manager keeps every window's picture) it fills that part mirrored top to bottom and
// leaves the part itself as it was. Such a window answers a partial redraw with a whole one.
void redraw_whole_frames(GtkWidget* window);

}  // namespace vantrel
