// The floor of the Media Library benchmark (bench/dashboard_bench.mjs): what a file
// manager's thumbnail view pays for the same first screen. Reads, decodes and scales
// each file with gdk-pixbuf, one after the other in this one process, to cover the
// box the page makes its thumbnails for, and prints the milliseconds of it all.
//   thumbnail_floor <box width> <box height> <file>...
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: thumbnail_floor <box width> <box height> <file>...\n");
    return 2;
  }
  const double box_width = std::atof(argv[1]);
  const double box_height = std::atof(argv[2]);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 3; i < argc; ++i) {
    GError* error = nullptr;
    GdkPixbuf* picture = gdk_pixbuf_new_from_file(argv[i], &error);
    if (picture == nullptr) {
      std::fprintf(stderr, "%s: %s\n", argv[i], error->message);
      g_error_free(error);
      return 1;
    }
    const int width = gdk_pixbuf_get_width(picture);
    const int height = gdk_pixbuf_get_height(picture);
    const double cover = std::min(1.0, std::max(box_width / width, box_height / height));
    GdkPixbuf* thumbnail = gdk_pixbuf_scale_simple(
        picture, std::max(1, static_cast<int>(std::lround(width * cover))),
        std::max(1, static_cast<int>(std::lround(height * cover))), GDK_INTERP_BILINEAR);
    g_object_unref(thumbnail);
    g_object_unref(picture);
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.1f\n", ms);
  return 0;
}
