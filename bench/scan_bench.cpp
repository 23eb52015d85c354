// The folder scan over a generated tree of photos and screenshots (PNG, JPEG, GIF,
// BMP, WebP; 1080p to 4K): its time against reading the same sizes with gdk-pixbuf's
// file info, and against decoding every file fully with gdk-pixbuf. The tree is made
// in a temporary folder at run time and removed afterwards; its files are hard links
// to one image per format and size, so every scan reads from the page cache, as a
// second import of the same folder does. Prints figures and ratios; asserts nothing.
//   scan_bench [--short]   --short: 200 images and fewer repetitions, for CI
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "library/scan.h"
#include "turns.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Kind {
  const char* format;  // gdk-pixbuf's name, or "gif", which we write ourselves
  const char* extension;
  int width;
  int height;
  fs::path file;
  int count = 0;
};

double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double median_ms(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    work();
    times.push_back(milliseconds_since(start));
  }
  return median(times);
}

// Smooth gradients with sharp bands, like screenshots and photos of skies: content
// that the encoders neither find trivial nor impossible.
GdkPixbuf* picture(int width, int height) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  for (int y = 0; y < height; ++y) {
    guchar* row = pixels + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      row[3 * x] = static_cast<guchar>(x * 255 / width);
      row[3 * x + 1] = static_cast<guchar>(y * 255 / height);
      row[3 * x + 2] = static_cast<guchar>(((x / 40) ^ (y / 40)) & 1 ? 200 : (x + y) & 0xFF);
    }
  }
  return pixbuf;
}

// A full-size 256-grey GIF. Every pixel is sent as its own 9-bit code with a clear
// code every 250 pixels, which keeps the encoder trivial and gives decoders a full
// LZW stream to work through.
void write_gif(const fs::path& path, int width, int height) {
  std::string out = "GIF89a";
  auto put_16 = [&out](int value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
  };
  put_16(width);
  put_16(height);
  out += std::string("\xF7\x00\x00", 3);
  for (int i = 0; i < 256; ++i) {
    out += std::string(3, static_cast<char>(i));
  }
  out += '\x2C';
  put_16(0);
  put_16(0);
  put_16(width);
  put_16(height);
  out += '\0';
  out += '\x08';
  std::string data;
  std::uint32_t bits = 0;
  int bit_count = 0;
  auto put_code = [&](std::uint32_t code) {
    bits |= code << bit_count;
    bit_count += 9;
    while (bit_count >= 8) {
      data += static_cast<char>(bits & 0xFF);
      bits >>= 8;
      bit_count -= 8;
    }
  };
  const long pixels = static_cast<long>(width) * height;
  for (long i = 0; i < pixels; ++i) {
    if (i % 250 == 0) {
      put_code(256);
    }
    const long x = i % width, y = i / width;
    put_code(static_cast<std::uint32_t>((x * 255 / width + y * 255 / height) / 2));
  }
  put_code(257);
  if (bit_count > 0) {
    data += static_cast<char>(bits & 0xFF);
  }
  for (std::size_t at = 0; at < data.size(); at += 255) {
    const std::size_t size = std::min<std::size_t>(255, data.size() - at);
    out += static_cast<char>(size);
    out += data.substr(at, size);
  }
  out += '\0';
  out += ';';
  std::ofstream(path, std::ios::binary) << out;
}

bool make_image(Kind& kind, const fs::path& folder) {
  kind.file = folder / (std::string("base-") + std::to_string(kind.width) + "x" +
                        std::to_string(kind.height) + "." + kind.extension);
  if (std::strcmp(kind.format, "gif") == 0) {
    write_gif(kind.file, kind.width, kind.height);
    return true;
  }
  GdkPixbuf* pixbuf = picture(kind.width, kind.height);
  GError* error = nullptr;
  gboolean saved =
      std::strcmp(kind.format, "jpeg") == 0
          ? gdk_pixbuf_save(pixbuf, kind.file.c_str(), "jpeg", &error, "quality", "90", nullptr)
          : gdk_pixbuf_save(pixbuf, kind.file.c_str(), kind.format, &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::fprintf(stderr, "cannot write %s: %s\n", kind.file.c_str(), error->message);
    g_error_free(error);
  }
  return saved;
}

// `images` names in albums of 100, each album holding a nested folder of ten.
bool make_tree(std::vector<Kind>& kinds, const fs::path& tree, int images) {
  for (int i = 0; i < images; ++i) {
    Kind& kind = kinds[static_cast<std::size_t>(i) % kinds.size()];
    fs::path folder = tree / ("album-" + std::to_string(i / 100));
    if (i % 100 >= 90) {
      folder /= "edited";
    }
    fs::create_directories(folder);
    char name[32];
    std::snprintf(name, sizeof name, "img-%04d.%s", i, kind.extension);
    if (link(kind.file.c_str(), (folder / name).c_str()) != 0) {
      std::perror("link");
      return false;
    }
    ++kind.count;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool short_mode = argc > 1 && std::strcmp(argv[1], "--short") == 0;
  const int images = short_mode ? 200 : 2000;
  const int scan_rounds = short_mode ? 2 : 7;
  const int decode_runs = short_mode ? 1 : 3;

  std::string pattern = (fs::temp_directory_path() / "vantrel-scan-bench.XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path work = pattern;
  const fs::path tree = work / "Pictures";

  std::vector<Kind> kinds;
  for (const auto& [width, height] : {std::pair{1920, 1080}, {2560, 1440}, {3840, 2160}}) {
    for (const auto& [format, extension] : {std::pair{"png", "png"},
                                            {"jpeg", "jpg"},
                                            {"gif", "gif"},
                                            {"bmp", "bmp"},
                                            {"webp", "webp"}}) {
      kinds.push_back(Kind{format, extension, width, height, {}});
    }
  }
  const auto made = Clock::now();
  bool ready = true;
  for (Kind& kind : kinds) {
    ready = ready && make_image(kind, work);
  }
  ready = ready && make_tree(kinds, tree, images);
  if (!ready) {
    fs::remove_all(work);
    return 1;
  }
  std::printf("tree: %d images (%zu kinds: 5 formats x 1080p, 1440p, 4K) made in %.0f ms\n", images,
              kinds.size(), milliseconds_since(made));

  std::vector<vantrel::ScannedImage> found = *vantrel::scan_folder(tree);
  if (found.size() != static_cast<std::size_t>(images)) {
    std::fprintf(stderr, "scan found %zu of %d images\n", found.size(), images);
    fs::remove_all(work);
    return 1;
  }
  const Turns turns = take_turns(
      scan_rounds, [&](int) { return median_ms(1, [&] { found = *vantrel::scan_folder(tree); }); },
      [&](int) {
        return median_ms(1, [&] {
          for (const auto& image : found) {
            int width = 0, height = 0;
            gdk_pixbuf_get_file_info(image.filepath.c_str(), &width, &height);
          }
        });
      });
  const double scan_ms = turns.program_median();
  const double peer_ms = turns.floor_median();

  // Every file of a kind is a link to the same image, so decoding each kind once per
  // run and weighting it by its count is decoding the whole tree.
  double decode_ms = 0;
  std::printf("\nfull decode with gdk-pixbuf, median of %d per kind:\n", decode_runs);
  for (const Kind& kind : kinds) {
    const double one = median_ms(decode_runs, [&] {
      GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(kind.file.c_str(), nullptr);
      if (pixbuf) {
        g_object_unref(pixbuf);
      }
    });
    std::printf("  %-5s %4dx%-4d %8.1f ms x %4d files\n", kind.extension, kind.width, kind.height,
                one, kind.count);
    decode_ms += one * kind.count;
  }

  std::printf("\n%-34s %10s %12s\n", "", "total ms", "us per image");
  auto line = [images](const char* name, double ms) {
    std::printf("%-34s %10.1f %12.1f\n", name, ms, ms * 1000 / images);
  };
  line("scan_folder (ours, headers only)", scan_ms);
  line("gdk-pixbuf file info (peer)", peer_ms);
  line("gdk-pixbuf full decode", decode_ms);
  std::printf(
      "\nscan_folder and file info: medians of %s; file info / scan_folder, the median "
      "of the rounds' ratios: %.1fx\n",
      turns.describe().c_str(), 1 / turns.ratio());
  std::printf("ratio to scan_folder: full decode %.0fx (target: >= 20x)\n", decode_ms / scan_ms);

  fs::remove_all(work);
  return 0;
}
