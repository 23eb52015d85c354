#include "platform/linux/x11_screen_source.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <span>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

std::string x_error_text(const xcb_generic_error_t* error) {
  static constexpr const char* names[] = {
      "",          "BadRequest", "BadValue",         "BadWindow",   "BadPixmap",
      "BadAtom",   "BadCursor",  "BadFont",          "BadMatch",    "BadDrawable",
      "BadAccess", "BadAlloc",   "BadColormap",      "BadGContext", "BadIDChoice",
      "BadName",   "BadLength",  "BadImplementation"};
  const unsigned code = error->error_code;
  std::string text = "X error " + std::to_string(code);
  if (code < std::size(names) && code > 0)
    text += std::string(" (") + names[code] + ")";
  return text;
}

// Takes an xcb reply, turning a missing one into the error text.
template <typename T>
std::expected<Reply<T>, std::string> take_reply(T* reply, xcb_generic_error_t* error,
                                                std::string_view what) {
  if (error != nullptr) {
    std::string text = std::string(what) + ": " + x_error_text(error);
    std::free(error);
    std::free(reply);
    return std::unexpected(text);
  }
  if (reply == nullptr)
    return std::unexpected(std::string(what) + ": the X server connection is broken");
  return Reply<T>(reply);
}

struct PixelLayout {
  unsigned bits_per_pixel = 0;
  unsigned scanline_pad = 0;
  bool lsb_first = true;
  std::uint32_t red_mask = 0;
  std::uint32_t green_mask = 0;
  std::uint32_t blue_mask = 0;

  std::size_t stride(std::uint32_t width) const {
    const std::size_t bits = std::size_t{width} * bits_per_pixel;
    return (bits + scanline_pad - 1) / scanline_pad * scanline_pad / 8;
  }
};

struct Channel {
  std::uint32_t mask;
  int shift;
  int bits;
};

Channel channel_of(std::uint32_t mask) {
  return {mask, mask == 0 ? 0 : std::countr_zero(mask), std::popcount(mask)};
}

std::uint8_t channel_value(std::uint32_t pixel, const Channel& channel) {
  if (channel.bits == 0)
    return 0;
  const std::uint32_t value = (pixel & channel.mask) >> channel.shift;
  if (channel.bits >= 8)
    return static_cast<std::uint8_t>(value >> (channel.bits - 8));
  const std::uint32_t max = (1u << channel.bits) - 1;
  return static_cast<std::uint8_t>((value * 255 + max / 2) / max);
}

// The visual's masks say where each channel lives; the byte they leave over is
// padding, never alpha, so every pixel comes out opaque.
void convert_rows(const std::uint8_t* data, std::size_t stride, std::uint32_t width,
                  std::uint32_t first_row, std::uint32_t end_row, const PixelLayout& layout,
                  std::uint8_t* image) {
  std::uint8_t* out = image + std::size_t{first_row} * width * 4;
  const bool common_layout = std::endian::native == std::endian::little &&
                             layout.bits_per_pixel == 32 && layout.lsb_first &&
                             layout.red_mask == 0xff0000 && layout.green_mask == 0xff00 &&
                             layout.blue_mask == 0xff;
  if (common_layout) {
    for (std::uint32_t row = first_row; row < end_row; ++row) {
      const std::uint8_t* in = data + row * stride;
      for (std::uint32_t x = 0; x < width; ++x, out += 4) {
        std::uint32_t pixel;
        std::memcpy(&pixel, in + std::size_t{x} * 4, 4);
        const std::uint32_t rgba =
            ((pixel >> 16) & 0xff) | (pixel & 0xff00) | ((pixel & 0xff) << 16) | 0xff000000u;
        std::memcpy(out, &rgba, 4);
      }
    }
    return;
  }
  const Channel red = channel_of(layout.red_mask);
  const Channel green = channel_of(layout.green_mask);
  const Channel blue = channel_of(layout.blue_mask);
  const unsigned bytes = layout.bits_per_pixel / 8;
  for (std::uint32_t row = first_row; row < end_row; ++row) {
    const std::uint8_t* in = data + row * stride;
    for (std::uint32_t x = 0; x < width; ++x, out += 4, in += bytes) {
      std::uint32_t pixel = 0;
      for (unsigned i = 0; i < bytes; ++i) {
        if (layout.lsb_first)
          pixel |= std::uint32_t{in[i]} << (8 * i);
        else
          pixel = (pixel << 8) | in[i];
      }
      out[0] = channel_value(pixel, red);
      out[1] = channel_value(pixel, green);
      out[2] = channel_value(pixel, blue);
      out[3] = 255;
    }
  }
}

// A 4K screen is 33 MB to touch; bands of rows on several threads make the
// conversion a small part of the grab. Threads end before this returns.
RgbaImage to_rgba(const std::uint8_t* data, std::size_t stride, std::uint32_t width,
                  std::uint32_t height, const PixelLayout& layout) {
  RgbaImage image{width, height, PixelBuffer(std::size_t{width} * height * 4)};
  const std::uint64_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::uint32_t bands = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(
      image.pixels.size() >> 20, 1, std::min<std::uint64_t>({cores, 16, height})));
  std::vector<std::jthread> workers;
  for (std::uint32_t band = 1; band < bands; ++band) {
    workers.emplace_back(convert_rows, data, stride, width, height * band / bands,
                         height * (band + 1) / bands, std::cref(layout), image.pixels.data());
  }
  convert_rows(data, stride, width, 0, height / bands, layout, image.pixels.data());
  workers.clear();
  return image;
}

// Bytes that are not valid UTF-8 become U+FFFD, so a title never carries broken text.
std::string valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80                    ? 1
                         : lead >= 0xc2 && lead <= 0xdf ? 2
                         : lead >= 0xe0 && lead <= 0xef ? 3
                         : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                        : 0;
    bool valid = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k)
      valid = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
    if (valid && length >= 3) {
      const auto second = static_cast<unsigned char>(text[i + 1]);
      valid = !(lead == 0xe0 && second < 0xa0) && !(lead == 0xed && second > 0x9f) &&
              !(lead == 0xf0 && second < 0x90) && !(lead == 0xf4 && second > 0x8f);
    }
    if (valid) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out += "\xef\xbf\xbd";
      ++i;
    }
  }
  return out;
}

struct Rectangle {
  std::int32_t x, y;
  std::uint32_t width, height;
};

// The part of `area` on a screen of the given size.
Rectangle clip_to_screen(const Rectangle& area, std::uint32_t screen_width,
                         std::uint32_t screen_height) {
  const std::int64_t left = std::max<std::int64_t>(area.x, 0);
  const std::int64_t top = std::max<std::int64_t>(area.y, 0);
  const std::int64_t right =
      std::min<std::int64_t>(std::int64_t{area.x} + area.width, screen_width);
  const std::int64_t bottom =
      std::min<std::int64_t>(std::int64_t{area.y} + area.height, screen_height);
  if (right <= left || bottom <= top)
    return {0, 0, 0, 0};
  return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
          static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top)};
}

const char* const atom_names[] = {
    "UTF8_STRING",
    "_NET_WM_NAME",
    "_NET_WM_PID",
    "_NET_WM_STATE",
    "_NET_WM_STATE_HIDDEN",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_CLIENT_LIST_STACKING",
    "_NET_SUPPORTING_WM_CHECK",
};
enum AtomIndex {
  utf8_string,
  net_wm_name,
  net_wm_pid,
  net_wm_state,
  net_wm_state_hidden,
  net_wm_window_type,
  net_wm_window_type_desktop,
  net_wm_window_type_dock,
  net_client_list_stacking,
  net_supporting_wm_check,
  atom_count,
};

std::span<const std::uint32_t> cardinals(const xcb_get_property_reply_t* reply) {
  if (reply == nullptr || reply->format != 32)
    return {};
  return {static_cast<const std::uint32_t*>(xcb_get_property_value(reply)),
          static_cast<std::size_t>(xcb_get_property_value_length(reply)) / 4};
}

std::string_view text_value(const xcb_get_property_reply_t* reply) {
  if (reply == nullptr || reply->format != 8)
    return {};
  return {static_cast<const char*>(xcb_get_property_value(reply)),
          static_cast<std::size_t>(xcb_get_property_value_length(reply))};
}

class X11ScreenSource final : public ScreenSource {
 public:
  explicit X11ScreenSource(Display* display)
      : display_(display), connection_(XGetXCBConnection(display)) {
    XSetEventQueueOwner(display_, XCBOwnsEventQueue);
    screen_number_ = DefaultScreen(display_);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screen_number_; ++i)
      xcb_screen_next(&screens);
    screen_ = screens.data;
    intern_atoms();
    negotiate_extensions();
  }
  ~X11ScreenSource() override { XCloseDisplay(display_); }

  std::expected<std::vector<Monitor>, std::string> list_monitors() override;
  std::expected<RgbaImage, std::string> capture_monitor_image(const Monitor& monitor) override;
  std::expected<std::vector<WindowInfo>, std::string> list_windows() override;
  std::expected<RgbaImage, std::string> capture_window_image(const WindowInfo& window) override;

 private:
  void intern_atoms();
  void negotiate_extensions();
  std::expected<PixelLayout, std::string> layout_of(xcb_visualid_t visual, std::uint8_t depth);
  std::expected<RgbaImage, std::string> grab(xcb_drawable_t drawable, xcb_visualid_t visual,
                                             std::uint8_t depth, const Rectangle& area);
  std::expected<RgbaImage, std::string> grab_shared(xcb_drawable_t drawable,
                                                    const PixelLayout& layout,
                                                    const Rectangle& area);
  std::expected<RgbaImage, std::string> grab_plain(xcb_drawable_t drawable,
                                                   const PixelLayout& layout,
                                                   const Rectangle& area);
  std::expected<std::vector<xcb_window_t>, std::string> stacking_top_first();
  bool compositor_running();
  std::expected<RgbaImage, std::string> grab_composited(xcb_window_t window);
  std::expected<RgbaImage, std::string> grab_screen_rectangle(xcb_window_t window);
  std::string title_of(const xcb_get_property_reply_t* net_wm_name,
                       const xcb_get_property_reply_t* wm_name);

  Display* display_;
  xcb_connection_t* connection_;
  int screen_number_ = 0;
  xcb_screen_t* screen_ = nullptr;
  xcb_atom_t atoms_[atom_count] = {};
  xcb_atom_t compositor_selection_ = XCB_NONE;
  bool randr_monitors_ = false;
  bool composite_ = false;
  // Cleared for good once the server cannot attach our segments (a remote display).
  bool shm_ = false;
};

void X11ScreenSource::intern_atoms() {
  xcb_intern_atom_cookie_t cookies[atom_count];
  for (int i = 0; i < atom_count; ++i)
    cookies[i] = xcb_intern_atom(connection_, 0, std::strlen(atom_names[i]), atom_names[i]);
  const std::string selection = "_NET_WM_CM_S" + std::to_string(screen_number_);
  auto selection_cookie = xcb_intern_atom(connection_, 0, selection.size(), selection.c_str());
  for (int i = 0; i < atom_count; ++i) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookies[i], nullptr));
    atoms_[i] = reply ? reply->atom : XCB_NONE;
  }
  Reply<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(connection_, selection_cookie, nullptr));
  compositor_selection_ = reply ? reply->atom : XCB_NONE;
}

void X11ScreenSource::negotiate_extensions() {
  if (xcb_get_extension_data(connection_, &xcb_randr_id)->present) {
    Reply<xcb_randr_query_version_reply_t> version(xcb_randr_query_version_reply(
        connection_, xcb_randr_query_version(connection_, 1, 5), nullptr));
    randr_monitors_ = version && (version->major_version > 1 ||
                                  (version->major_version == 1 && version->minor_version >= 5));
  }
  if (xcb_get_extension_data(connection_, &xcb_shm_id)->present) {
    Reply<xcb_shm_query_version_reply_t> version(
        xcb_shm_query_version_reply(connection_, xcb_shm_query_version(connection_), nullptr));
    shm_ = version != nullptr;
  }
  if (xcb_get_extension_data(connection_, &xcb_composite_id)->present) {
    Reply<xcb_composite_query_version_reply_t> version(xcb_composite_query_version_reply(
        connection_, xcb_composite_query_version(connection_, 0, 4), nullptr));
    composite_ = version && (version->major_version > 0 || version->minor_version >= 2);
  }
}

std::expected<std::vector<Monitor>, std::string> X11ScreenSource::list_monitors() {
  if (xcb_connection_has_error(connection_))
    return std::unexpected("the X server connection is broken");
  if (!randr_monitors_) {
    // Without RandR 1.5 the screen is the one monitor we can know of.
    return std::vector<Monitor>{
        {"screen", 0, 0, screen_->width_in_pixels, screen_->height_in_pixels, false}};
  }
  xcb_generic_error_t* error = nullptr;
  auto reply =
      take_reply(xcb_randr_get_monitors_reply(
                     connection_, xcb_randr_get_monitors(connection_, screen_->root, 1), &error),
                 error, "RandR monitors");
  if (!reply)
    return std::unexpected(reply.error());

  std::vector<Monitor> monitors;
  std::vector<xcb_get_atom_name_cookie_t> names;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(reply->get()); it.rem;
       xcb_randr_monitor_info_next(&it)) {
    const xcb_randr_monitor_info_t& info = *it.data;
    monitors.push_back({"", info.x, info.y, info.width, info.height, info.primary != 0});
    names.push_back(xcb_get_atom_name(connection_, info.name));
  }
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    Reply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(connection_, names[i], nullptr));
    if (name) {
      monitors[i].name.assign(xcb_get_atom_name_name(name.get()),
                              xcb_get_atom_name_name_length(name.get()));
    }
  }
  return monitors;
}

std::expected<RgbaImage, std::string> X11ScreenSource::capture_monitor_image(
    const Monitor& monitor) {
  const Rectangle area = clip_to_screen({monitor.x, monitor.y, monitor.width, monitor.height},
                                        screen_->width_in_pixels, screen_->height_in_pixels);
  if (area.width == 0)
    return std::unexpected("monitor " + monitor.name + " lies outside the screen");
  return grab(screen_->root, screen_->root_visual, screen_->root_depth, area);
}

std::expected<PixelLayout, std::string> X11ScreenSource::layout_of(xcb_visualid_t visual,
                                                                   std::uint8_t depth) {
  const xcb_setup_t* setup = xcb_get_setup(connection_);
  PixelLayout layout;
  layout.lsb_first = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
    if (it.data->depth == depth) {
      layout.bits_per_pixel = it.data->bits_per_pixel;
      layout.scanline_pad = it.data->scanline_pad;
    }
  }
  if (layout.bits_per_pixel % 8 != 0 || layout.bits_per_pixel == 0 || layout.bits_per_pixel > 32)
    return std::unexpected("depth " + std::to_string(depth) + " is not supported");
  for (auto screens = xcb_setup_roots_iterator(setup); screens.rem; xcb_screen_next(&screens)) {
    for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem;
         xcb_depth_next(&depths)) {
      for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
           xcb_visualtype_next(&visuals)) {
        if (visuals.data->visual_id != visual)
          continue;
        if (visuals.data->_class != XCB_VISUAL_CLASS_TRUE_COLOR &&
            visuals.data->_class != XCB_VISUAL_CLASS_DIRECT_COLOR)
          return std::unexpected("only true-colour visuals are supported");
        layout.red_mask = visuals.data->red_mask;
        layout.green_mask = visuals.data->green_mask;
        layout.blue_mask = visuals.data->blue_mask;
        return layout;
      }
    }
  }
  return std::unexpected("unknown visual " + std::to_string(visual));
}

std::expected<RgbaImage, std::string> X11ScreenSource::grab(xcb_drawable_t drawable,
                                                            xcb_visualid_t visual,
                                                            std::uint8_t depth,
                                                            const Rectangle& area) {
  auto layout = layout_of(visual, depth);
  if (!layout)
    return std::unexpected(layout.error());
  if (shm_) {
    auto image = grab_shared(drawable, *layout, area);
    if (image || shm_)
      return image;
  }
  return grab_plain(drawable, *layout, area);
}

std::expected<RgbaImage, std::string> X11ScreenSource::grab_shared(xcb_drawable_t drawable,
                                                                   const PixelLayout& layout,
                                                                   const Rectangle& area) {
  const std::size_t stride = layout.stride(area.width);
  const std::size_t size = stride * area.height;
  const int id = ::shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (id < 0)
    return std::unexpected("cannot make a shared segment of " + std::to_string(size) + " bytes");
  void* memory = ::shmat(id, nullptr, 0);
  if (memory == reinterpret_cast<void*>(-1)) {
    ::shmctl(id, IPC_RMID, nullptr);
    return std::unexpected("cannot map a shared segment");
  }
  const xcb_shm_seg_t segment = xcb_generate_id(connection_);
  xcb_generic_error_t* attach_error =
      xcb_request_check(connection_, xcb_shm_attach_checked(connection_, segment, id, 0));
  // Once both sides hold it, marking it removed lets it vanish with the last detach.
  ::shmctl(id, IPC_RMID, nullptr);
  if (attach_error != nullptr) {
    std::free(attach_error);
    ::shmdt(memory);
    shm_ = false;
    return std::unexpected("the X server cannot share memory with us");
  }
  xcb_generic_error_t* error = nullptr;
  auto reply =
      take_reply(xcb_shm_get_image_reply(
                     connection_,
                     xcb_shm_get_image(connection_, drawable, static_cast<std::int16_t>(area.x),
                                       static_cast<std::int16_t>(area.y), area.width, area.height,
                                       ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0),
                     &error),
                 error, "shared-memory GetImage");
  std::expected<RgbaImage, std::string> image = std::unexpected(std::string());
  if (reply) {
    image =
        to_rgba(static_cast<const std::uint8_t*>(memory), stride, area.width, area.height, layout);
  } else {
    image = std::unexpected(reply.error());
  }
  xcb_shm_detach(connection_, segment);
  xcb_flush(connection_);
  ::shmdt(memory);
  return image;
}

std::expected<RgbaImage, std::string> X11ScreenSource::grab_plain(xcb_drawable_t drawable,
                                                                  const PixelLayout& layout,
                                                                  const Rectangle& area) {
  xcb_generic_error_t* error = nullptr;
  auto reply =
      take_reply(xcb_get_image_reply(
                     connection_,
                     xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable,
                                   static_cast<std::int16_t>(area.x),
                                   static_cast<std::int16_t>(area.y), area.width, area.height, ~0u),
                     &error),
                 error, "GetImage");
  if (!reply)
    return std::unexpected(reply.error());
  const std::size_t stride = layout.stride(area.width);
  if (static_cast<std::size_t>(xcb_get_image_data_length(reply->get())) < stride * area.height)
    return std::unexpected("GetImage: the server sent fewer pixels than asked for");
  return to_rgba(xcb_get_image_data(reply->get()), stride, area.width, area.height, layout);
}

std::expected<std::vector<xcb_window_t>, std::string> X11ScreenSource::stacking_top_first() {
  const xcb_window_t root = screen_->root;
  Reply<xcb_get_property_reply_t> check(
      xcb_get_property_reply(connection_,
                             xcb_get_property(connection_, 0, root, atoms_[net_supporting_wm_check],
                                              XCB_ATOM_WINDOW, 0, 1),
                             nullptr));
  if (!cardinals(check.get()).empty()) {
    Reply<xcb_get_property_reply_t> list(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, root, atoms_[net_client_list_stacking], XCB_ATOM_WINDOW, 0,
                         1 << 20),
        nullptr));
    if (list && list->type == XCB_ATOM_WINDOW) {
      auto windows = cardinals(list.get());
      return std::vector<xcb_window_t>(windows.rbegin(), windows.rend());
    }
  }
  // No window manager: the root's children are the top-level windows, bottom first.
  xcb_generic_error_t* error = nullptr;
  auto tree =
      take_reply(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root), &error),
                 error, "QueryTree");
  if (!tree)
    return std::unexpected(tree.error());
  const xcb_window_t* children = xcb_query_tree_children(tree->get());
  const int count = xcb_query_tree_children_length(tree->get());
  return std::vector<xcb_window_t>(std::reverse_iterator(children + count),
                                   std::reverse_iterator(children));
}

std::string X11ScreenSource::title_of(const xcb_get_property_reply_t* net_wm_name,
                                      const xcb_get_property_reply_t* wm_name) {
  const std::string_view modern = text_value(net_wm_name);
  if (!modern.empty())
    return valid_utf8(modern);
  const std::string_view legacy = text_value(wm_name);
  if (legacy.empty())
    return {};
  if (wm_name->type == atoms_[utf8_string])
    return valid_utf8(legacy);
  // STRING is Latin-1 and COMPOUND_TEXT switches between character sets; Xlib
  // knows both.
  std::string copy(legacy);
  XTextProperty property{reinterpret_cast<unsigned char*>(copy.data()), wm_name->type, 8,
                         copy.size()};
  char** list = nullptr;
  int count = 0;
  std::string title;
  if (Xutf8TextPropertyToTextList(display_, &property, &list, &count) >= Success && list) {
    for (int i = 0; i < count; ++i)
      title += list[i];
    XFreeStringList(list);
  }
  return valid_utf8(title);
}

std::expected<std::vector<WindowInfo>, std::string> X11ScreenSource::list_windows() {
  if (xcb_connection_has_error(connection_))
    return std::unexpected("the X server connection is broken");
  auto stacking = stacking_top_first();
  if (!stacking)
    return std::unexpected(stacking.error());

  struct Asked {
    xcb_window_t window;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_property_cookie_t pid, type, state, net_wm_name, wm_name;
  };
  auto property = [this](xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
    return xcb_get_property(connection_, 0, window, name, type, 0, 4096);
  };
  // Every question goes out before the first answer is awaited: one round trip.
  std::vector<Asked> asked;
  for (xcb_window_t window : *stacking) {
    asked.push_back({window, xcb_get_window_attributes(connection_, window),
                     property(window, atoms_[net_wm_pid], XCB_ATOM_CARDINAL),
                     property(window, atoms_[net_wm_window_type], XCB_ATOM_ATOM),
                     property(window, atoms_[net_wm_state], XCB_ATOM_ATOM),
                     property(window, atoms_[net_wm_name], atoms_[utf8_string]),
                     property(window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY)});
  }
  const auto own_pid = static_cast<std::uint32_t>(::getpid());
  std::vector<WindowInfo> windows;
  for (const Asked& a : asked) {
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection_, a.attributes, nullptr));
    Reply<xcb_get_property_reply_t> pid(xcb_get_property_reply(connection_, a.pid, nullptr));
    Reply<xcb_get_property_reply_t> type(xcb_get_property_reply(connection_, a.type, nullptr));
    Reply<xcb_get_property_reply_t> state(xcb_get_property_reply(connection_, a.state, nullptr));
    Reply<xcb_get_property_reply_t> name(
        xcb_get_property_reply(connection_, a.net_wm_name, nullptr));
    Reply<xcb_get_property_reply_t> legacy(xcb_get_property_reply(connection_, a.wm_name, nullptr));
    if (!attributes)
      continue;  // closed while we looked
    auto pids = cardinals(pid.get());
    if (!pids.empty() && pids[0] == own_pid)
      continue;
    auto types = cardinals(type.get());
    if (std::ranges::any_of(types, [this](std::uint32_t t) {
          return t == atoms_[net_wm_window_type_desktop] || t == atoms_[net_wm_window_type_dock];
        }))
      continue;
    auto states = cardinals(state.get());
    const bool hidden = std::ranges::find(states, atoms_[net_wm_state_hidden]) != states.end();
    if (attributes->map_state != XCB_MAP_STATE_VIEWABLE && !hidden)
      continue;
    windows.push_back({a.window, title_of(name.get(), legacy.get()), hidden});
  }
  return windows;
}

bool X11ScreenSource::compositor_running() {
  if (!composite_ || compositor_selection_ == XCB_NONE)
    return false;
  Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
      connection_, xcb_get_selection_owner(connection_, compositor_selection_), nullptr));
  return owner && owner->owner != XCB_NONE;
}

std::expected<RgbaImage, std::string> X11ScreenSource::grab_composited(xcb_window_t window) {
  // Redirection happens at the top level (the frame a window manager adds), so the
  // picture is cut out of the top level's pixmap.
  xcb_window_t top = window;
  for (int depth = 0; depth < 64; ++depth) {
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, top), nullptr));
    if (!tree)
      return std::unexpected("window is gone");
    if (tree->parent == screen_->root || tree->parent == XCB_NONE)
      break;
    top = tree->parent;
  }
  auto attributes_cookie = xcb_get_window_attributes(connection_, top);
  auto top_geometry_cookie = xcb_get_geometry(connection_, top);
  auto geometry_cookie = xcb_get_geometry(connection_, window);
  auto offset_cookie = xcb_translate_coordinates(connection_, window, top, 0, 0);
  Reply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(connection_, attributes_cookie, nullptr));
  Reply<xcb_get_geometry_reply_t> top_geometry(
      xcb_get_geometry_reply(connection_, top_geometry_cookie, nullptr));
  Reply<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(connection_, geometry_cookie, nullptr));
  Reply<xcb_translate_coordinates_reply_t> offset(
      xcb_translate_coordinates_reply(connection_, offset_cookie, nullptr));
  if (!attributes || !top_geometry || !geometry || !offset)
    return std::unexpected("window is gone");

  const xcb_pixmap_t pixmap = xcb_generate_id(connection_);
  xcb_generic_error_t* error = xcb_request_check(
      connection_, xcb_composite_name_window_pixmap_checked(connection_, top, pixmap));
  if (error != nullptr) {
    std::string text = "Composite: " + x_error_text(error);
    std::free(error);
    return std::unexpected(text);
  }
  const std::uint32_t border = top_geometry->border_width;
  const Rectangle area = clip_to_screen(
      {offset->dst_x + static_cast<std::int32_t>(border),
       offset->dst_y + static_cast<std::int32_t>(border), geometry->width, geometry->height},
      top_geometry->width + 2 * border, top_geometry->height + 2 * border);
  std::expected<RgbaImage, std::string> image =
      area.width == 0 ? std::unexpected("window has no area")
                      : grab(pixmap, attributes->visual, top_geometry->depth, area);
  xcb_free_pixmap(connection_, pixmap);
  xcb_flush(connection_);
  return image;
}

std::expected<RgbaImage, std::string> X11ScreenSource::grab_screen_rectangle(xcb_window_t window) {
  auto geometry_cookie = xcb_get_geometry(connection_, window);
  auto origin_cookie = xcb_translate_coordinates(connection_, window, screen_->root, 0, 0);
  Reply<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(connection_, geometry_cookie, nullptr));
  Reply<xcb_translate_coordinates_reply_t> origin(
      xcb_translate_coordinates_reply(connection_, origin_cookie, nullptr));
  if (!geometry || !origin)
    return std::unexpected("window is gone");
  const Rectangle area =
      clip_to_screen({origin->dst_x, origin->dst_y, geometry->width, geometry->height},
                     screen_->width_in_pixels, screen_->height_in_pixels);
  if (area.width == 0)
    return std::unexpected("window lies outside the screen");
  return grab(screen_->root, screen_->root_visual, screen_->root_depth, area);
}

std::expected<RgbaImage, std::string> X11ScreenSource::capture_window_image(
    const WindowInfo& window) {
  if (xcb_connection_has_error(connection_))
    return std::unexpected("the X server connection is broken");
  const auto id = static_cast<xcb_window_t>(window.id);
  Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
      connection_, xcb_get_window_attributes(connection_, id), nullptr));
  if (!attributes)
    return std::unexpected("window is gone");
  if (attributes->map_state != XCB_MAP_STATE_VIEWABLE)
    return std::unexpected("window is not shown");
  if (compositor_running()) {
    auto image = grab_composited(id);
    if (image)
      return image;
  }
  return grab_screen_rectangle(id);
}

}  // namespace

std::expected<std::unique_ptr<ScreenSource>, std::string> open_x11_screen_source(
    const std::string& display_name) {
  Display* display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
  if (display == nullptr) {
    const char* shown = display_name.empty() ? std::getenv("DISPLAY") : display_name.c_str();
    return std::unexpected(std::string("cannot open X display ") +
                           (shown != nullptr ? shown : "(DISPLAY is not set)"));
  }
  return std::make_unique<X11ScreenSource>(display);
}

}  // namespace vantrel
