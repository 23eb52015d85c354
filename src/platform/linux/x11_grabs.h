#pragma once

#include <xcb/shm.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "platform/linux/x11_connection.h"
#include "platform/rgba_image.h"
#include "platform/screen_source.h"

namespace vantrel {

// A MIT-SHM segment that both sides keep attached between grabs; detached when it
// is dropped. Its connection must outlive it.
struct SharedSegment {
  SharedSegment() = default;
  SharedSegment(const SharedSegment&) = delete;
  SharedSegment& operator=(const SharedSegment&) = delete;
  ~SharedSegment();

  xcb_connection_t* xcb = nullptr;
  xcb_shm_seg_t id = 0;
  std::uint8_t* memory = nullptr;
  std::size_t size = 0;
};

// What the grabs keep between captures, so that a grab touches no fresh pages once
// the first one is done: the segment, sized to the monitor and made again when that
// size changes, and the storage of the monitor's image, back in the store once the
// capture is encoded. The capture commands run one at a time on the GTK main thread;
// that is what lets a grab reuse both without locks.
struct X11Grabs {
  std::unique_ptr<SharedSegment> segment;  // none until the first grab over MIT-SHM
  std::shared_ptr<PixelStore> monitor_pixels = std::make_shared<PixelStore>();
};

// Everything the monitor's part of the screen shows now.
std::expected<RgbaImage, std::string> grab_x11_monitor(X11Connection& connection, X11Grabs& grabs,
                                                       const Monitor& monitor);

// The window's own pixels when a compositor keeps them off screen, else its
// rectangle of the screen.
std::expected<RgbaImage, std::string> grab_x11_window(X11Connection& connection, X11Grabs& grabs,
                                                      const WindowInfo& window);

}  // namespace vantrel
