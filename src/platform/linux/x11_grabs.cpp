/*
 * Grabs the pixels of a monitor's area or of a window into RGBA images. Each grab clips its area,
 * resolves the pixel layout of the drawable from the server setup, and fills the image in one of
 * two ways: through strips written into a MIT-SHM segment that X11Grabs keeps between grabs, or
 * through one plain GetImage when shared memory is off or cannot be set up. A window is cut from
 * its top level's Composite pixmap while a compositor runs; otherwise, or when that fails, it is
 * cut from the root window at the window's place on screen. A failed shared-memory attach clears
 * connection.shm, so every later grab uses the plain request.
 */
#include "platform/linux/x11_grabs.h"

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <xcb/composite.h>

#include <algorithm>
#include <span>
#include <vector>

#include "platform/linux/x11_pixels.h"

namespace vantrel {
namespace {

struct Area {
  std::int32_t x, y;
  std::uint32_t width, height;
};

// The part of `area` inside a drawable of the given size.
Area clip_to(const Area& area, std::uint32_t width, std::uint32_t height) {
  // The sums are done in 64 bits so that x + width cannot overflow. For example, {-100, 50, 300,
  // 200} on a 1920x1080 screen becomes {0, 50, 200, 200}.
  const std::int64_t left = std::max<std::int64_t>(area.x, 0);
  const std::int64_t top = std::max<std::int64_t>(area.y, 0);
  const std::int64_t right = std::min<std::int64_t>(std::int64_t{area.x} + area.width, width);
  const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{area.y} + area.height, height);
  if (right <= left || bottom <= top) {
    return {0, 0, 0, 0};
  }
  return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
          static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top)};
}

// A monitor's image is kept for the next grab; a window's is of a size of its own.
enum class Purpose { monitor, window };

std::expected<PixelLayout, std::string> layout_of(const X11Connection& connection,
                                                  xcb_visualid_t visual, std::uint8_t depth) {
  const xcb_setup_t* setup = xcb_get_setup(connection.xcb);
  PixelLayout layout;
  layout.lsb_first = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
  // The pixmap format for the depth gives the bits per pixel and the row padding. If several
  // formats share the depth, the last one listed wins.
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
    if (it.data->depth == depth) {
      layout.bits_per_pixel = it.data->bits_per_pixel;
      layout.scanline_pad = it.data->scanline_pad;
    }
  }
  // Only whole bytes of 1 to 4 per pixel are accepted.
  if (layout.bits_per_pixel % 8 != 0 || layout.bits_per_pixel == 0 || layout.bits_per_pixel > 32) {
    return std::unexpected("depth " + std::to_string(depth) + " is not supported");
  }
  // The visual is looked up across every screen, because a window's visual does not have to belong
  // to the default screen.
  for (auto screens = xcb_setup_roots_iterator(setup); screens.rem; xcb_screen_next(&screens)) {
    for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem;
         xcb_depth_next(&depths)) {
      for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
           xcb_visualtype_next(&visuals)) {
        if (visuals.data->visual_id != visual) {
          continue;
        }
        if (visuals.data->_class != XCB_VISUAL_CLASS_TRUE_COLOR &&
            visuals.data->_class != XCB_VISUAL_CLASS_DIRECT_COLOR) {
          return std::unexpected("only true-colour visuals are supported");
        }
        layout.red_mask = visuals.data->red_mask;
        layout.green_mask = visuals.data->green_mask;
        layout.blue_mask = visuals.data->blue_mask;
        return layout;
      }
    }
  }
  return std::unexpected("unknown visual " + std::to_string(visual));
}

// None when the system has no shared memory to spare or the server cannot attach
// it; the plain request serves then, and why does not matter.
std::unique_ptr<SharedSegment> make_segment(X11Connection& connection, std::size_t size) {
  // IPC_PRIVATE always makes a new segment, and 0600 keeps it to this user.
  const int id = ::shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (id < 0) {
    return nullptr;
  }
  void* memory = ::shmat(id, nullptr, 0);
  if (memory == reinterpret_cast<void*>(-1)) {
    ::shmctl(id, IPC_RMID, nullptr);
    return nullptr;
  }
  // One call makes every page and maps it here, where reading the first grab would
  // otherwise fault on each one; the server then finds the pages already made.
  ::madvise(memory, size, MADV_POPULATE_WRITE);
  auto segment = std::make_unique<SharedSegment>();
  segment->xcb = connection.xcb;
  segment->id = xcb_generate_id(connection.xcb);
  // The checked attach waits for the server's answer, so a failure shows up here and not at the
  // first grab.
  xcb_generic_error_t* attach_error =
      xcb_request_check(connection.xcb, xcb_shm_attach_checked(connection.xcb, segment->id, id, 0));
  // Once both sides hold it, marking it removed lets it vanish with the last detach,
  // also when this process ends without detaching.
  ::shmctl(id, IPC_RMID, nullptr);
  if (attach_error != nullptr) {
    std::free(attach_error);
    ::shmdt(memory);
    // A server on another machine, or in another IPC namespace, never can.
    connection.shm = false;
    return nullptr;
  }
  // memory is only set once the attach has succeeded, so the destructor of a segment that failed
  // to attach skips the detach.
  segment->memory = static_cast<std::uint8_t*>(memory);
  segment->size = size;
  return segment;
}

// Monitor grabs size the segment to the monitor, so it follows a change of screen
// size either way; a window grab uses it whenever the window fits.
SharedSegment* segment_for(X11Connection& connection, X11Grabs& grabs, std::size_t size,
                           Purpose purpose) {
  // A monitor needs an exact size; a window may use a larger segment. At a stride of 7680 bytes
  // and 1080 rows, a 8294400-byte segment fits that monitor exactly, and any other monitor size
  // makes a new one.
  const bool fits = grabs.segment && (purpose == Purpose::monitor ? grabs.segment->size == size
                                                                  : grabs.segment->size >= size);
  if (!fits) {
    // The old segment is released before the new one is made, so the two never exist at the same
    // time. When making one fails, nothing is kept, and the next grab tries again while
    // connection.shm is still set.
    grabs.segment.reset();
    grabs.segment = make_segment(connection, size);
  }
  return grabs.segment.get();
}

// The server writes a 4K screen in about as long as this process takes to convert
// it, so the grab asks for strips, all at once, and converts each strip while the
// server writes the next. Below 8 MB a strip costs more requests than it overlaps
// (bench/capture_bench.sh).
constexpr std::size_t strip_bytes = std::size_t{8} << 20;

std::expected<void, std::string> fill_from_segment(X11Connection& connection,
                                                   const SharedSegment& segment,
                                                   xcb_drawable_t drawable,
                                                   const PixelLayout& layout, const Area& area,
                                                   RgbaImage& image) {
  xcb_connection_t* xcb = connection.xcb;
  const std::size_t stride = layout.stride(area.width);
  // With a stride of 15360 bytes, 8 MiB holds 546 rows, so 2160 rows go out as four strips of 546,
  // 546, 546 and 522 rows. A row wider than 8 MiB still gets one row per strip.
  const auto strip_rows =
      static_cast<std::uint32_t>(std::max<std::size_t>(1, strip_bytes / stride));
  struct Strip {
    RowSpan rows;
    xcb_shm_get_image_cookie_t cookie;
  };
  std::vector<Strip> strips;
  for (std::uint32_t top = 0; top < area.height; top += strip_rows) {
    const RowSpan rows{top, std::min(strip_rows, area.height - top)};
    // Each strip lands at its own offset, top * stride, so the strips tile the segment without
    // overlapping. The plane mask ~0u asks for every plane.
    strips.push_back(
        {rows, xcb_shm_get_image(xcb, drawable, static_cast<std::int16_t>(area.x),
                                 static_cast<std::int16_t>(area.y + static_cast<std::int32_t>(top)),
                                 area.width, rows.count, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment.id,
                                 static_cast<std::uint32_t>(top * stride))});
  }
  // The flush sends every request before the first reply is awaited, which lets the server run
  // ahead of the conversion.
  xcb_flush(xcb);
  // Every reply is taken, also after a failure, so none is left behind for later.
  std::expected<void, std::string> filled;
  for (const Strip& strip : strips) {
    xcb_generic_error_t* error = nullptr;
    auto reply = take_reply(xcb_shm_get_image_reply(xcb, strip.cookie, &error), error,
                            "shared-memory GetImage");
    // After a failure, the remaining replies are only taken, so each one is freed with its XReply.
    if (!filled) {
      continue;
    }
    if (!reply) {
      filled = std::unexpected(reply.error());
      continue;
    }
    // Only the bytes the server says it wrote count: the rest of the segment still
    // holds an earlier grab.
    const std::size_t offset = strip.rows.first * stride;
    // The clamp keeps a reported size larger than the space left after the offset from reading
    // past the segment.
    const std::size_t written = std::min<std::size_t>((*reply)->size, segment.size - offset);
    filled = convert_to_rgba({segment.memory + offset, written}, layout, image, strip.rows);
  }
  return filled;
}

std::expected<void, std::string> fill_plain(X11Connection& connection, xcb_drawable_t drawable,
                                            const PixelLayout& layout, const Area& area,
                                            RgbaImage& image) {
  xcb_generic_error_t* error = nullptr;
  auto reply =
      take_reply(xcb_get_image_reply(
                     connection.xcb,
                     xcb_get_image(connection.xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable,
                                   static_cast<std::int16_t>(area.x),
                                   static_cast<std::int16_t>(area.y), area.width, area.height, ~0u),
                     &error),
                 error, "GetImage");
  if (!reply) {
    return std::unexpected(reply.error());
  }
  // The reply holds the whole area's pixels in one block, which is converted in one call.
  return convert_to_rgba({xcb_get_image_data(reply->get()),
                          static_cast<std::size_t>(xcb_get_image_data_length(reply->get()))},
                         layout, image);
}

std::expected<RgbaImage, std::string> grab_area(X11Connection& connection, X11Grabs& grabs,
                                                xcb_drawable_t drawable, xcb_visualid_t visual,
                                                std::uint8_t depth, const Area& area,
                                                Purpose purpose) {
  auto layout = layout_of(connection, visual, depth);
  if (!layout) {
    return std::unexpected(layout.error());
  }
  // Only monitor grabs allocate through grabs.monitor_pixels; window images use a default
  // allocator.
  const PixelAllocator<std::uint8_t> storage =
      purpose == Purpose::monitor ? PixelAllocator<std::uint8_t>(grabs.monitor_pixels)
                                  : PixelAllocator<std::uint8_t>();
  RgbaImage image{area.width, area.height,
                  PixelBuffer(std::size_t{area.width} * area.height * 4, storage)};
  // The segment is sized to the drawable's layout rather than to RGBA, because the server writes
  // that layout into it.
  SharedSegment* segment =
      connection.shm
          ? segment_for(connection, grabs, layout->stride(area.width) * area.height, purpose)
          : nullptr;
  auto filled = segment != nullptr
                    ? fill_from_segment(connection, *segment, drawable, *layout, area, image)
                    : fill_plain(connection, drawable, *layout, area, image);
  if (!filled) {
    return std::unexpected(filled.error());
  }
  return image;
}

std::expected<RgbaImage, std::string> grab_composited(X11Connection& connection, X11Grabs& grabs,
                                                      xcb_window_t window) {
  xcb_connection_t* xcb = connection.xcb;
  // Redirection happens at the top level (the frame a window manager adds), so the
  // picture is cut out of the top level's pixmap.
  xcb_window_t top = window;
  // The walk is capped at 64 levels, and a failed query at any level ends the grab.
  for (int depth = 0; depth < 64; ++depth) {
    XReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(xcb, xcb_query_tree(xcb, top), nullptr));
    if (!tree) {
      return std::unexpected("window is gone");
    }
    if (tree->parent == connection.screen->root || tree->parent == XCB_NONE) {
      break;
    }
    top = tree->parent;
  }
  // The four requests are sent before any reply is read, so together they cost one round trip.
  auto attributes_cookie = xcb_get_window_attributes(xcb, top);
  auto top_geometry_cookie = xcb_get_geometry(xcb, top);
  auto geometry_cookie = xcb_get_geometry(xcb, window);
  auto offset_cookie = xcb_translate_coordinates(xcb, window, top, 0, 0);
  XReply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(xcb, attributes_cookie, nullptr));
  XReply<xcb_get_geometry_reply_t> top_geometry(
      xcb_get_geometry_reply(xcb, top_geometry_cookie, nullptr));
  XReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(xcb, geometry_cookie, nullptr));
  XReply<xcb_translate_coordinates_reply_t> offset(
      xcb_translate_coordinates_reply(xcb, offset_cookie, nullptr));
  if (!attributes || !top_geometry || !geometry || !offset) {
    return std::unexpected("window is gone");
  }

  // The pixmap is named with a checked request, so a window that is not redirected fails here with
  // an X error text.
  const xcb_pixmap_t pixmap = xcb_generate_id(xcb);
  xcb_generic_error_t* error =
      xcb_request_check(xcb, xcb_composite_name_window_pixmap_checked(xcb, top, pixmap));
  if (error != nullptr) {
    std::string text = "Composite: " + x_error_text(error);
    std::free(error);
    return std::unexpected(text);
  }
  // The top level's pixmap includes its border, so the window's offset is moved by the border and
  // the clip uses the full outer size. With border 0, a window at (5, 30) inside an 810x635 frame
  // and sized 800x600 gives {5, 30, 800, 600}.
  const std::uint32_t border = top_geometry->border_width;
  const Area area = clip_to(
      {offset->dst_x + static_cast<std::int32_t>(border),
       offset->dst_y + static_cast<std::int32_t>(border), geometry->width, geometry->height},
      top_geometry->width + 2 * border, top_geometry->height + 2 * border);
  std::expected<RgbaImage, std::string> image =
      area.width == 0 ? std::unexpected("window has no area")
                      : grab_area(connection, grabs, pixmap, attributes->visual,
                                  top_geometry->depth, area, Purpose::window);
  // The pixmap is freed whether or not the grab worked, and the flush sends the free at once.
  xcb_free_pixmap(xcb, pixmap);
  xcb_flush(xcb);
  return image;
}

// A compositor is taken to run while some client owns the _NET_WM_CM_Sn selection of this screen.
bool compositor_running(const X11Connection& connection) {
  if (!connection.composite || connection.compositor_selection == XCB_NONE) {
    return false;
  }
  XReply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
      connection.xcb, xcb_get_selection_owner(connection.xcb, connection.compositor_selection),
      nullptr));
  return owner && owner->owner != XCB_NONE;
}

std::expected<RgbaImage, std::string> grab_screen_rectangle(X11Connection& connection,
                                                            X11Grabs& grabs, xcb_window_t window) {
  xcb_connection_t* xcb = connection.xcb;
  const xcb_screen_t& screen = *connection.screen;
  auto geometry_cookie = xcb_get_geometry(xcb, window);
  // The translation gives the window's origin in root coordinates, which is where its pixels
  // appear in the root window.
  auto origin_cookie = xcb_translate_coordinates(xcb, window, screen.root, 0, 0);
  XReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(xcb, geometry_cookie, nullptr));
  XReply<xcb_translate_coordinates_reply_t> origin(
      xcb_translate_coordinates_reply(xcb, origin_cookie, nullptr));
  if (!geometry || !origin) {
    return std::unexpected("window is gone");
  }
  auto size = current_screen_size(connection);
  if (!size) {
    return std::unexpected(size.error());
  }
  // The clip uses the screen size at this moment, because RandR may have changed it since the
  // connection opened.
  const Area area = clip_to({origin->dst_x, origin->dst_y, geometry->width, geometry->height},
                            size->width, size->height);
  if (area.width == 0) {
    return std::unexpected("window lies outside the screen");
  }
  // Reading from the root gives what the screen shows there, including anything that lies over the
  // window.
  return grab_area(connection, grabs, screen.root, screen.root_visual, screen.root_depth, area,
                   Purpose::window);
}

}  // namespace

SharedSegment::~SharedSegment() {
  if (memory == nullptr) {
    return;
  }
  // The detach is flushed before this process detaches, so the server lets go of the segment too.
  // Since the segment was already marked removed, the last detach frees it.
  xcb_shm_detach(xcb, id);
  xcb_flush(xcb);
  ::shmdt(memory);
}

std::expected<RgbaImage, std::string> grab_x11_monitor(X11Connection& connection, X11Grabs& grabs,
                                                       const Monitor& monitor) {
  // With a broken connection every reply would be null; checking first gives the clearer error.
  if (auto healthy = check_x11_connection(connection); !healthy) {
    return std::unexpected(healthy.error());
  }
  auto size = current_screen_size(connection);
  if (!size) {
    return std::unexpected(size.error());
  }
  const Area area =
      clip_to({monitor.x, monitor.y, monitor.width, monitor.height}, size->width, size->height);
  if (area.width == 0) {
    return std::unexpected("monitor " + monitor.name + " lies outside the screen");
  }
  const xcb_screen_t& screen = *connection.screen;
  return grab_area(connection, grabs, screen.root, screen.root_visual, screen.root_depth, area,
                   Purpose::monitor);
}

std::expected<RgbaImage, std::string> grab_x11_window(X11Connection& connection, X11Grabs& grabs,
                                                      const WindowInfo& window) {
  if (auto healthy = check_x11_connection(connection); !healthy) {
    return std::unexpected(healthy.error());
  }
  xcb_connection_t* xcb = connection.xcb;
  const auto id = static_cast<xcb_window_t>(window.id);
  XReply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(xcb, xcb_get_window_attributes(xcb, id), nullptr));
  if (!attributes) {
    return std::unexpected("window is gone");
  }
  // Only a window that is viewable has pixels to grab, whichever way the grab is then done.
  if (attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
    return std::unexpected("window is not shown");
  }
  if (compositor_running(connection)) {
    auto image = grab_composited(connection, grabs, id);
    // Any failure of the composited grab falls through to reading the screen rectangle.
    if (image) {
      return image;
    }
  }
  return grab_screen_rectangle(connection, grabs, id);
}

}  // namespace vantrel
