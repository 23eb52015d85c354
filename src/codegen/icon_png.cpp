// Writes the program's icon as PNG files of the sizes asked for, from the same
// drawing the program carries as its built-in window icon.
//   icon_png <output folder> <size>...     writes <size>.png for each size
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "config/default_icon.h"

namespace {

bool write_png(const std::string& path, const vantrel::IconImage& image) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info;
  if (ok && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (unsigned y = 0; y < image.height; ++y) {
      png_write_row(png, image.pixels.data() + static_cast<std::size_t>(y) * image.width * 4);
    }
    png_write_end(png, nullptr);
  } else {
    ok = false;
  }
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: icon_png <output folder> <size>...\n";
    return 1;
  }
  for (int i = 2; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size < 16 || size > 1024) {
      std::cerr << "icon_png: unsupported size " << argv[i] << "\n";
      return 1;
    }
    const std::string path = std::string(argv[1]) + "/" + argv[i] + ".png";
    if (!write_png(path, vantrel::draw_icon(static_cast<unsigned>(size)))) {
      std::cerr << "icon_png: cannot write " << path << "\n";
      return 1;
    }
  }
  return 0;
}
