#pragma once

// Where the shell puts a window on the desktop, worked out apart from GTK.
namespace vantrel {

// Where a window's frame sits on the desktop, in logical pixels.
struct WindowPlace {
  int x = 0;
  int y = 0;
};

// A monitor's area in physical pixels, as the X server reports it, and its scale.
struct MonitorArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  double scale = 1;
};

// The place of a window of `width` x `height` logical pixels centred on `monitor`.
// One larger than the monitor keeps its top-left corner on it, so that its title bar
// stays within reach.
WindowPlace centred_on(const MonitorArea& monitor, int width, int height);

struct WindowSize {
  int width = 0;
  int height = 0;
};

// A window asked for as `width` x `height` logical pixels, made smaller where it would
// not fit on `area` (a monitor's free area) with the frame the window manager adds:
// larger than the monitor, its bottom (an editor's action bar and its notices) lies
// off the screen, where not every manager shrinks it to fit.
WindowSize fitted_on(const MonitorArea& area, int width, int height);

// The shift to ask a window's next show to make up for, once the manager, asked to map
// it at `wanted` less `shift`, put it at `mapped_at` (i3 adds the frame it would have
// drawn). A move wider than any frame is the manager placing the window its own way,
// which no request made in advance can undo.
WindowPlace next_manager_shift(WindowPlace shift, WindowPlace wanted, WindowPlace mapped_at);

}  // namespace vantrel
