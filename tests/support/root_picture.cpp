// Puts a picture on the root window as desktop programs set a wallpaper: a pixmap
// kept after this program ends, named by _XROOTPMAP_ID and _XSETROOT_ID, so a
// compositing manager, which paints the root from that pixmap, shows it too.
//   root_picture FILE.ppm   (binary PPM, 8 bits a channel, the screen's size or less)
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Picture {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<unsigned char> rgb;
};

bool read_ppm(const char* path, Picture& picture) {
  std::ifstream file(path, std::ios::binary);
  std::string magic;
  unsigned most = 0;
  file >> magic >> picture.width >> picture.height >> most;
  file.get();
  if (!file || magic != "P6" || most != 255) {
    return false;
  }
  picture.rgb.assign(std::istreambuf_iterator<char>(file), {});
  return picture.rgb.size() == std::size_t{picture.width} * picture.height * 3;
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, std::string(name).size(), name), nullptr);
  const xcb_atom_t found = reply ? reply->atom : XCB_NONE;
  std::free(reply);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  Picture picture;
  if (argc != 2 || !read_ppm(argv[1], picture)) {
    std::fprintf(stderr, "usage: root_picture FILE.ppm (binary, 8 bits a channel)\n");
    return 2;
  }
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) {
    std::fprintf(stderr, "root_picture: cannot connect to $DISPLAY\n");
    return 1;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  if (screen->root_depth != 24) {
    std::fprintf(stderr, "root_picture: the root is %u bits deep, not 24\n", screen->root_depth);
    return 1;
  }
  xcb_set_close_down_mode(connection, XCB_CLOSE_DOWN_RETAIN_PERMANENT);
  const xcb_pixmap_t pixmap = xcb_generate_id(connection);
  xcb_create_pixmap(connection, 24, pixmap, screen->root, picture.width, picture.height);
  const xcb_gcontext_t gc = xcb_generate_id(connection);
  xcb_create_gc(connection, gc, pixmap, 0, nullptr);
  // BGRX rows, in strips that fit a request.
  const unsigned rows_per_strip = 64;
  std::vector<std::uint8_t> strip;
  for (unsigned top = 0; top < picture.height; top += rows_per_strip) {
    const unsigned rows = std::min(rows_per_strip, picture.height - top);
    strip.assign(std::size_t{picture.width} * rows * 4, 0);
    const unsigned char* rgb = picture.rgb.data() + std::size_t{top} * picture.width * 3;
    for (std::size_t i = 0; i < std::size_t{picture.width} * rows; ++i, rgb += 3) {
      strip[i * 4] = rgb[2];
      strip[i * 4 + 1] = rgb[1];
      strip[i * 4 + 2] = rgb[0];
    }
    xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, picture.width, rows, 0,
                  static_cast<std::int16_t>(top), 0, 24, strip.size(), strip.data());
  }
  xcb_free_gc(connection, gc);
  xcb_change_window_attributes(connection, screen->root, XCB_CW_BACK_PIXMAP, &pixmap);
  xcb_clear_area(connection, 0, screen->root, 0, 0, 0, 0);
  for (const char* name : {"_XROOTPMAP_ID", "_XSETROOT_ID"}) {
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, screen->root, atom(connection, name),
                        XCB_ATOM_PIXMAP, 32, 1, &pixmap);
  }
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  xcb_disconnect(connection);
  return 0;
}
