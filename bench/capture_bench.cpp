// The full-screen capture as a whole process, for timing against scrot and maim
// (bench/capture_bench.sh runs all three on the same screen).
//   capture_bench OUT.png             one capture_fullscreen (grab + encode), written to OUT.png
//   capture_bench --split N           N captures, median grab and encode times in ms
//   capture_bench --encoders N        one grab, each encoder setting N times: median ms, bytes
//   capture_bench --grab N            the first grab, then N grabs against N bare shared-memory
//                                     GetImages into a segment that exists: medians and ratio
//   capture_bench --stored FILE       compacts FILE as the library does: wall and CPU ms
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "capture/png/png_codec.h"
#include "capture/screen.h"
#include "library/compaction.h"
#include "platform/linux/x11_screen_source.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::ranges::sort(values);
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int fail(const std::string& text) {
  std::fprintf(stderr, "capture_bench: %s\n", text.c_str());
  return 1;
}

int capture_to_file(vantrel::ScreenSource& screen, const char* path) {
  auto png = vantrel::capture_fullscreen(screen);
  if (!png) {
    return fail(png.error());
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  return out ? 0 : fail(std::string("cannot write ") + path);
}

int split(vantrel::ScreenSource& screen, int runs) {
  std::vector<double> grabs, encodes;
  std::size_t bytes = 0;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    auto image = vantrel::grab_capture_monitor(screen);
    if (!image) {
      return fail(image.error());
    }
    grabs.push_back(ms_since(start));
    start = Clock::now();
    auto png = vantrel::encode_png(*image);
    if (!png) {
      return fail(png.error());
    }
    encodes.push_back(ms_since(start));
    bytes = png->size();
  }
  std::printf("    in-process: grab %.1f ms, encode %.1f ms, %zu bytes (median of %d)\n",
              median(grabs), median(encodes), bytes, runs);
  return 0;
}

// The floor of a grab: one shared-memory GetImage of the monitor into a segment both
// sides attached long ago, on a connection of its own. No conversion, no new pages.
class SharedMemoryFloor {
 public:
  explicit SharedMemoryFloor(const vantrel::Monitor& monitor) : monitor_(monitor) {
    connection_ = xcb_connect(nullptr, nullptr);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    const std::size_t size = std::size_t{monitor.width} * monitor.height * 4;
    const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    memory_ = id < 0 ? reinterpret_cast<void*>(-1) : shmat(id, nullptr, 0);
    segment_ = xcb_generate_id(connection_);
    xcb_generic_error_t* error =
        id < 0
            ? nullptr
            : xcb_request_check(connection_, xcb_shm_attach_checked(connection_, segment_, id, 0));
    if (id >= 0) {
      shmctl(id, IPC_RMID, nullptr);
    }
    ready_ = id >= 0 && memory_ != reinterpret_cast<void*>(-1) && error == nullptr;
    std::free(error);
    for (int i = 0; ready_ && i < 2; ++i) {
      ready_ = get_image();
    }
  }
  ~SharedMemoryFloor() {
    if (memory_ != reinterpret_cast<void*>(-1)) {
      shmdt(memory_);
    }
    xcb_disconnect(connection_);
  }
  bool ready() const { return ready_; }

  bool get_image() {
    xcb_shm_get_image_reply_t* reply = xcb_shm_get_image_reply(
        connection_,
        xcb_shm_get_image(connection_, root_, static_cast<std::int16_t>(monitor_.x),
                          static_cast<std::int16_t>(monitor_.y), monitor_.width, monitor_.height,
                          ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0),
        nullptr);
    std::free(reply);
    return reply != nullptr;
  }

 private:
  vantrel::Monitor monitor_;
  xcb_connection_t* connection_;
  xcb_window_t root_;
  void* memory_;
  xcb_shm_seg_t segment_;
  bool ready_ = false;
};

// Grabs and floor take turns, so a busy machine weighs on both alike.
int grab_against_floor(vantrel::ScreenSource& screen, int runs) {
  auto start = Clock::now();
  if (auto first = vantrel::grab_capture_monitor(screen); !first) {
    return fail(first.error());
  }
  const double first_ms = ms_since(start);
  auto monitors = screen.list_monitors();
  if (!monitors) {
    return fail(monitors.error());
  }
  const vantrel::Monitor monitor = *vantrel::choose_capture_monitor(*monitors);
  SharedMemoryFloor floor(monitor);
  if (!floor.ready()) {
    return fail("the server offers no shared memory to measure the floor with");
  }
  std::vector<double> grabs, floors;
  for (int i = 0; i < runs; ++i) {
    start = Clock::now();
    if (!floor.get_image()) {
      return fail("the floor's GetImage failed");
    }
    floors.push_back(ms_since(start));
    start = Clock::now();
    auto image = vantrel::grab_capture_monitor(screen);
    if (!image) {
      return fail(image.error());
    }
    grabs.push_back(ms_since(start));
  }
  const double grab_ms = median(grabs);
  const double floor_ms = median(floors);
  std::printf(
      "    grab %ux%u: first %.1f ms, then %.2f ms; shared-memory floor %.2f ms; %.2fx the "
      "floor (median of %d)\n",
      monitor.width, monitor.height, first_ms, grab_ms, floor_ms, grab_ms / floor_ms, runs);
  return 0;
}

int encoders(vantrel::ScreenSource& screen, int runs) {
  using vantrel::PngFilter;
  struct Candidate {
    const char* name;
    vantrel::PngSettings settings;
  };
  const Candidate candidates[] = {
      {"level 1, paeth (ours)", {}},
      {"level 1, none", {1, PngFilter::none, false}},
      {"level 1, sub", {1, PngFilter::sub, false}},
      {"level 1, up", {1, PngFilter::up, false}},
      {"level 1, adaptive", {1, PngFilter::adaptive, false}},
      {"level 1, up, rle", {1, PngFilter::up, true}},
      {"level 3, none", {3, PngFilter::none, false}},
      {"level 3, paeth", {3, PngFilter::paeth, false}},
      {"level 4, paeth", {4, PngFilter::paeth, false}},
      {"level 6, adaptive (libpng's default)", {6, PngFilter::adaptive, false}},
  };
  auto image = vantrel::grab_capture_monitor(screen);
  if (!image) {
    return fail(image.error());
  }
  // The first encode of a process also pays for its fresh memory: left out of the
  // table, or the first candidate reads slower than it is.
  if (auto warm_up = vantrel::encode_png(*image); !warm_up) {
    return fail(warm_up.error());
  }
  for (const Candidate& candidate : candidates) {
    std::vector<double> times;
    std::size_t bytes = 0;
    for (int i = 0; i < runs; ++i) {
      const auto start = Clock::now();
      auto png = vantrel::encode_png(*image, candidate.settings);
      times.push_back(ms_since(start));
      if (!png) {
        return fail(png.error());
      }
      bytes = png->size();
    }
    std::printf("    encoder %-36s %7.1f ms %10zu bytes\n", candidate.name, median(times), bytes);
  }
  return 0;
}

// What the library keeps of the capture in `path`: the file compacted as the program
// does it a moment after the capture, timed.
double cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& time) { return time.tv_sec * 1000.0 + time.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

int stored(const std::string& path) {
  const auto start = Clock::now();
  const double cpu_start = cpu_ms();
  auto compacted = vantrel::compact_capture_png(path);
  const double elapsed = ms_since(start);
  const double cpu = cpu_ms() - cpu_start;
  if (!compacted) {
    return fail(compacted.error());
  }
  if (*compacted) {
    if (auto replaced = vantrel::replace_with_compacted(path, **compacted); !replaced) {
      return fail(replaced.error());
    }
  }
  std::printf("%.1f %.1f\n", elapsed, cpu);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    return fail(
        "usage: capture_bench OUT.png | --split N | --encoders N | --grab N | --stored FILE");
  }
  if (std::string(argv[1]) == "--stored" && argc > 2) {
    return stored(argv[2]);
  }
  auto screen = vantrel::open_x11_screen_source();
  if (!screen) {
    return fail(screen.error());
  }
  const std::string mode = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  if (mode == "--split") {
    return split(**screen, runs);
  }
  if (mode == "--encoders") {
    return encoders(**screen, runs);
  }
  if (mode == "--grab") {
    return grab_against_floor(**screen, runs);
  }
  return capture_to_file(**screen, argv[1]);
}
