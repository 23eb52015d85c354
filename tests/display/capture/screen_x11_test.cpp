#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/composite.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string_view>

#include "capture/capture_state.h"
#include "capture/png/png_codec.h"
#include "commands/program_commands.h"
#include "json/byte_json.h"
#include "platform/linux/x11_screen_source.h"
#include "png_read.h"
#include "x_fixture.h"

namespace vantrel {
namespace {

using testing::coordinate_pattern;
using testing::read_rgba8_png;
using testing::XPainter;

// Which prepared server the test runs on; tests meant for another one skip.
bool on_screen(const char* kind) {
  const char* screen = std::getenv("VANTREL_TEST_SCREEN");
  return std::string(screen != nullptr ? screen : "default") == kind;
}

// The desktop the prepared server runs, for a test run by hand without one too.
std::string_view desktop() {
  const char* name = std::getenv("VANTREL_DESKTOP");
  return name != nullptr ? name : "no desktop";
}

std::expected<RgbaImage, std::string> capture(ScreenSource& source, const char* command,
                                              const char* arguments = "{}") {
  static const CommandTable table = program_commands();
  CaptureState state;
  CommandContext context{state, &source};
  auto answer = dispatch(table, command, arguments, context);
  if (!answer || !*answer) {
    return std::unexpected(answer ? answer->error() : "not a command");
  }
  auto bytes = read_byte_array(**answer);
  if (!bytes) {
    return std::unexpected(bytes.error());
  }
  return read_rgba8_png(*bytes);
}

std::unique_ptr<ScreenSource> open_source() {
  auto source = open_x11_screen_source();
  EXPECT_TRUE(source) << source.error();
  return source ? std::move(*source) : nullptr;
}

// The number of pixels that differ, so a failure says how wrong, not 8 million lines.
std::size_t differing_pixels(const RgbaImage& got, const RgbaImage& want) {
  if (got.width != want.width || got.height != want.height) {
    return std::size_t{want.width} * want.height;
  }
  std::size_t count = 0;
  for (std::size_t i = 0; i < want.pixels.size(); i += 4) {
    count +=
        !std::equal(want.pixels.begin() + i, want.pixels.begin() + i + 4, got.pixels.begin() + i);
  }
  return count;
}

RgbaImage uniform(std::uint32_t width, std::uint32_t height, std::uint32_t rgb) {
  RgbaImage image{width, height, PixelBuffer(std::size_t{width} * height * 4)};
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    image.pixels[i] = rgb >> 16;
    image.pixels[i + 1] = (rgb >> 8) & 0xff;
    image.pixels[i + 2] = rgb & 0xff;
    image.pixels[i + 3] = 255;
  }
  return image;
}

// Unlike `picture` at every pixel.
RgbaImage inverted(const RgbaImage& picture) {
  RgbaImage image{picture.width, picture.height, picture.pixels};
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    image.pixels[i] = i % 4 == 3 ? 255 : 255 - image.pixels[i];
  }
  return image;
}

// Pixels off by more than a 16-bit screen's rounding, which keeps five or six bits
// a channel and spreads them over the full 0-255 range.
std::size_t off_at_depth16(const RgbaImage& got, const RgbaImage& want) {
  if (got.width != want.width || got.height != want.height) {
    return std::size_t{want.width} * want.height;
  }
  std::size_t off = 0;
  for (std::size_t i = 0; i < want.pixels.size(); i += 4) {
    const int tolerance[] = {8, 4, 8};
    bool wrong = got.pixels[i + 3] != 255;
    for (int c = 0; c < 3; ++c) {
      wrong |= std::abs(int{got.pixels[i + c]} - int{want.pixels[i + c]}) > tolerance[c];
    }
    off += wrong;
  }
  return off;
}

TEST(X11Screen, FullScreenAndRegionAreTheScreenPixelForPixel) {
  if (!on_screen("default")) {
    GTEST_SKIP();
  }
  XPainter painter;
  const auto width = painter.screen()->width_in_pixels;
  const auto height = painter.screen()->height_in_pixels;
  const RgbaImage pattern = coordinate_pattern(width, height);
  painter.show_picture(pattern, 0, 0);
  auto source = open_source();
  ASSERT_TRUE(source);

  auto monitors = source->list_monitors();
  ASSERT_TRUE(monitors) << monitors.error();
  ASSERT_EQ(monitors->size(), 1u);
  EXPECT_EQ((*monitors)[0].width, width);

  auto full = capture(*source, "capture_fullscreen");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->width, width);
  EXPECT_EQ(full->height, height);
  EXPECT_EQ(differing_pixels(*full, pattern), 0u) << "alpha must be 255, the padding dropped";

  auto region = capture(*source, "capture_region", R"({"x":1900,"y":7,"width":500,"height":33})");
  ASSERT_TRUE(region) << region.error();
  EXPECT_EQ(differing_pixels(*region, crop_image(pattern, 1900, 7, width - 1900, 33)), 0u);
}

// One source serves every capture of the program's life; what it keeps from one grab
// to the next (the shared segment, the pixel storage) must never show in another.
TEST(X11Screen, EachGrabShowsTheScreenOfItsMomentWhateverItsSize) {
  if (!on_screen("default")) {
    GTEST_SKIP();
  }
  XPainter painter;
  const auto width = painter.screen()->width_in_pixels;
  const auto height = painter.screen()->height_in_pixels;
  const RgbaImage first = coordinate_pattern(width, height);
  const RgbaImage second = inverted(first);
  auto source = open_source();
  ASSERT_TRUE(source);

  struct Step {
    const RgbaImage* screen;
    Monitor area;
    Monitor want;  // the part of the screen that area covers
  };
  const Monitor whole{"whole", 0, 0, width, height, true};
  const Monitor small{"small", 100, 50, 640, 480, false};
  const Step steps[] = {
      {&first, whole, whole},
      {&second, whole, whole},
      {&second, small, small},
      {&first, small, small},
      {&first, whole, whole},
      {&second,
       {"past the corner", 1000, 500, 2000, 2000, false},
       {"", 1000, 500, width - 1000u, height - 500u, false}},
      {&first, whole, whole},
  };
  const RgbaImage* shown = nullptr;
  for (const Step& step : steps) {
    if (shown != step.screen) {
      painter.show_picture(*step.screen, 0, 0);
    }
    shown = step.screen;
    const char* which = shown == &first ? "first" : "second";
    auto image = source->capture_monitor_image(step.area);
    ASSERT_TRUE(image) << step.area.name << " of the " << which << " screen: " << image.error();
    const RgbaImage want =
        crop_image(*shown, static_cast<std::uint32_t>(step.want.x),
                   static_cast<std::uint32_t>(step.want.y), step.want.width, step.want.height);
    EXPECT_EQ(differing_pixels(*image, want), 0u)
        << step.area.name << " of the " << which << " screen";
  }
}

// A resident program outlives screen sizes: the grab follows the screen as it is
// now, not as it was when the connection opened.
TEST(X11Screen, AScreenThatGrowsIsGrabbedWhole) {
  if (!on_screen("default")) {
    GTEST_SKIP();
  }
  XPainter painter;
  const auto width = painter.screen()->width_in_pixels;
  const auto height = painter.screen()->height_in_pixels;
  ASSERT_EQ(std::system("xrandr --output screen --off --fb 1280x720"), 0);
  auto source = open_source();
  const std::string grow = "xrandr --fb " + std::to_string(width) + "x" + std::to_string(height) +
                           " --output screen --auto";
  struct Restore {
    const std::string& command;
    ~Restore() { EXPECT_EQ(std::system(command.c_str()), 0); }
  } restore{grow};
  ASSERT_TRUE(source);
  const RgbaImage pattern = coordinate_pattern(width, height);
  painter.show_picture(pattern, 0, 0);
  auto small = source->capture_monitor_image({"small", 0, 0, 1280, 720, false});
  ASSERT_TRUE(small) << small.error();
  EXPECT_EQ(differing_pixels(*small, crop_image(pattern, 0, 0, 1280, 720)), 0u);

  ASSERT_EQ(std::system(grow.c_str()), 0);
  // Drawing clipped by the smaller screen never happened: show it again.
  painter.show_picture(pattern, 0, 0);
  auto full = capture(*source, "capture_fullscreen");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(differing_pixels(*full, pattern), 0u) << full->width << "x" << full->height;
}

// The X server lists a primary monitor first, so here it is the right-hand one
// rather than a later one in the list; the order itself is the unit tests' matter.
TEST(X11TwoMonitors, RegionAndFullScreenReadThePrimaryOnTheRight) {
  if (!on_screen("two-monitors")) {
    GTEST_SKIP() << "needs tests/display/capture/two_monitors.sh";
  }
  XPainter painter;
  const RgbaImage pattern = coordinate_pattern(3840, 2160);
  painter.show_picture(pattern, 0, 0);
  auto source = open_source();
  ASSERT_TRUE(source);

  auto monitors = source->list_monitors();
  ASSERT_TRUE(monitors) << monitors.error();
  ASSERT_EQ(monitors->size(), 2u);
  std::map<std::string, Monitor> by_name;
  for (const Monitor& monitor : *monitors) {
    by_name[monitor.name] = monitor;
  }
  ASSERT_TRUE(by_name.contains("MonA") && by_name.contains("MonB"));
  EXPECT_FALSE(by_name["MonA"].primary);
  EXPECT_TRUE(by_name["MonB"].primary);
  EXPECT_EQ(by_name["MonB"].x, 1920);
  EXPECT_EQ(by_name["MonB"].width, 1920u);
  EXPECT_EQ(by_name["MonB"].height, 2160u);

  auto full = capture(*source, "capture_fullscreen");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(differing_pixels(*full, crop_image(pattern, 1920, 0, 1920, 2160)), 0u);

  // Coordinates count from the primary monitor's corner, not the desktop's.
  auto region = capture(*source, "capture_region", R"({"x":10,"y":20,"width":30,"height":40})");
  ASSERT_TRUE(region) << region.error();
  EXPECT_EQ(differing_pixels(*region, crop_image(pattern, 1930, 20, 30, 40)), 0u);
  auto past_edge = capture(*source, "capture_region", R"({"x":5000,"y":0,"width":9,"height":4})");
  ASSERT_TRUE(past_edge) << past_edge.error();
  EXPECT_EQ(differing_pixels(*past_edge, crop_image(pattern, 3839, 0, 1, 4)), 0u);
}

TEST(X11TwoMonitors, NoneFlaggedTakesTheFirstListed) {
  if (!on_screen("two-monitors-unflagged")) {
    GTEST_SKIP() << "needs tests/display/capture/two_monitors.sh";
  }
  XPainter painter;
  const RgbaImage pattern = coordinate_pattern(3840, 2160);
  painter.show_picture(pattern, 0, 0);
  auto source = open_source();
  ASSERT_TRUE(source);
  auto monitors = source->list_monitors();
  ASSERT_TRUE(monitors) << monitors.error();
  ASSERT_EQ(monitors->size(), 2u);
  ASSERT_FALSE((*monitors)[0].primary || (*monitors)[1].primary);
  const Monitor& first = (*monitors)[0];
  auto full = capture(*source, "capture_fullscreen");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(differing_pixels(*full, crop_image(pattern, static_cast<std::uint32_t>(first.x), 0,
                                               first.width, first.height)),
            0u);
}

TEST(X11Bare, PlainGetImageAtDepth16AndRootChildrenWithoutAWindowManager) {
  if (!on_screen("bare-depth16")) {
    GTEST_SKIP() << "needs tests/display/capture/bare_server.sh";
  }
  XPainter painter;
  ASSERT_EQ(painter.screen()->root_depth, 16);
  const auto width = painter.screen()->width_in_pixels;
  const auto height = painter.screen()->height_in_pixels;
  const RgbaImage pattern = coordinate_pattern(width, height);
  painter.show_picture(pattern, 0, 0);
  auto source = open_source();
  ASSERT_TRUE(source);

  auto full = capture(*source, "capture_fullscreen");
  ASSERT_TRUE(full) << full.error();
  ASSERT_EQ(full->width, width);
  ASSERT_EQ(full->height, height);
  EXPECT_EQ(off_at_depth16(*full, pattern), 0u);
  const std::uint8_t* last = full->pixels.data() + (std::size_t{255} * width + 255) * 4;
  EXPECT_EQ(last[0], 255) << "full red must stay full";
  EXPECT_EQ(last[1], 255) << "full green must stay full";

  // What the plain request filled before is no part of the next picture.
  const RgbaImage changed = inverted(pattern);
  painter.show_picture(changed, 0, 0);
  auto again = capture(*source, "capture_fullscreen");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(off_at_depth16(*again, changed), 0u);

  // No manager: the root's children are the windows, top first.
  // Window colours are pixel values of the 5-6-5 visual.
  const auto lower = painter.open_unmanaged({"", "Lower", "STRING"}, 0x07e0, {10, 10, 50, 40});
  const auto upper = painter.open_unmanaged({"Upper", "", "STRING"}, 0xf800, {30, 20, 60, 30});
  auto windows = source->list_windows();
  ASSERT_TRUE(windows) << windows.error();
  std::vector<std::string> titles;
  for (const WindowInfo& window : *windows) {
    if (window.id == lower || window.id == upper) {
      titles.push_back(window.title);
    }
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Upper", "Lower"}));
  auto picked = capture(*source, "capture_active_window");
  ASSERT_TRUE(picked) << picked.error();
  EXPECT_EQ(differing_pixels(*picked, uniform(60, 30, 0xff0000)), 0u);
}

class X11Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!on_screen("default")) {
      GTEST_SKIP();
    }
    // Window ids come back with a new connection; until the manager has seen the
    // last test's windows go, it would take a new window for an old one.
    ASSERT_TRUE(painter_.wait_until_no_clients());
    source_ = open_source();
    ASSERT_TRUE(source_);
  }

  std::map<std::uint64_t, std::size_t> positions() {
    auto windows = source_->list_windows();
    EXPECT_TRUE(windows) << windows.error();
    std::map<std::uint64_t, std::size_t> at;
    for (std::size_t i = 0; windows && i < windows->size(); ++i) {
      at[(*windows)[i].id] = i;
    }
    listed_ = windows ? *windows : std::vector<WindowInfo>{};
    return at;
  }

  XPainter painter_;
  std::unique_ptr<ScreenSource> source_;
  std::vector<WindowInfo> listed_;
};

TEST_F(X11Windows, ListedTopFirstWithTitlesAndMinimisedState) {
  const auto other_pid = static_cast<std::uint32_t>(::getppid());
  const auto own_pid = static_cast<std::uint32_t>(::getpid());
  const auto lower =
      painter_.open_window({"Lower window", ""}, 0x336699, other_pid, {20, 20, 200, 150});
  const auto latin =
      painter_.open_window({"", "Caf\xe9 menu", "STRING"}, 0x112233, 0, {240, 20, 200, 150});
  const auto compound = painter_.open_window({"", "a\x1b$)B\xc6\xfc", "COMPOUND_TEXT"}, 0x445566, 0,
                                             {460, 20, 200, 150});
  const auto own = painter_.open_window({"Own window", ""}, 0x778899, own_pid, {680, 20, 200, 150});
  const auto hidden =
      painter_.open_window({"Minimised window", ""}, 0xaabbcc, other_pid, {900, 20, 200, 150});
  painter_.minimise(hidden);
  const auto top = painter_.open_window({"Top \xe2\x80\x94 na\xc3\xafve \xe2\x9c\x93", ""},
                                        0xcc3300, other_pid, {600, 400, 320, 240});
  const auto ours = painter_.open_window({"Vantrel \xe2\x80\x94 Annotate", ""}, 0x00ff00, other_pid,
                                         {1500, 800, 100, 80});

  auto at = positions();
  EXPECT_FALSE(at.contains(own)) << "this process's windows are left out";
  ASSERT_TRUE(at.contains(lower) && at.contains(latin) && at.contains(compound) &&
              at.contains(hidden) && at.contains(top) && at.contains(ours));
  EXPECT_LT(at[ours], at[top]);
  EXPECT_LT(at[top], at[compound]);
  EXPECT_LT(at[compound], at[latin]);
  EXPECT_LT(at[latin], at[lower]);
  EXPECT_EQ(listed_[at[latin]].title, "Caf\xc3\xa9 menu");
  EXPECT_EQ(listed_[at[compound]].title, "a\xe6\x97\xa5");
  EXPECT_EQ(listed_[at[top]].title, "Top \xe2\x80\x94 na\xc3\xafve \xe2\x9c\x93");
  EXPECT_TRUE(listed_[at[hidden]].minimised);
  EXPECT_FALSE(listed_[at[top]].minimised);

  // This program's own window holds the focus: the first qualifying window in z-order.
  painter_.focus(own);
  auto picked = capture(*source_, "capture_active_window");
  ASSERT_TRUE(picked) << picked.error();
  EXPECT_EQ(differing_pixels(*picked, uniform(320, 240, 0xcc3300)), 0u);

  painter_.destroy(top);
  painter_.destroy(ours);
  auto next = capture(*source_, "capture_active_window");
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(next->width, 200u) << "the next window down, skipping the minimised one";
  EXPECT_EQ(differing_pixels(*next, uniform(200, 150, 0x445566)), 0u);
}

// Every pixel of the picture is `rgb`, whatever its size: managers that tile size
// windows themselves.
bool all_of_colour(const RgbaImage& image, std::uint32_t rgb) {
  return !image.pixels.empty() &&
         differing_pixels(image, uniform(image.width, image.height, rgb)) == 0;
}

// The window the manager calls active is the one on top for the user, unless a
// window above it covers part of it: then the topmost wins, focus or not.
TEST_F(X11Windows, TheActiveWindowIsCapturedUnlessAWindowAboveCoversIt) {
  const auto other_pid = static_cast<std::uint32_t>(::getppid());
  const auto own_pid = static_cast<std::uint32_t>(::getpid());
  // Opened bottom to top: the middle one covers a corner of the lowest.
  const auto lowest =
      painter_.open_window({"Lowest", ""}, 0x2288ee, other_pid, {100, 100, 300, 200});
  const auto middle =
      painter_.open_window({"Middle", ""}, 0xee8822, other_pid, {300, 200, 300, 200});
  const auto top = painter_.open_window({"Top", ""}, 0x22ee88, other_pid, {900, 100, 300, 200});
  const auto own = painter_.open_window({"Own", ""}, 0x777777, own_pid, {100, 600, 300, 200});
  const struct {
    const char* name;
    xcb_window_t focused;
    std::uint32_t captured;
  } cases[] = {
      {"the topmost focused", top, 0x22ee88},
      {"a window below, uncovered, focused", middle, 0xee8822},
      {"a covered window focused", lowest, 0x22ee88},
      {"this program's window focused", own, 0x22ee88},
      {"no window focused", painter_.screen()->root, 0x22ee88},
  };
  for (const auto& c : cases) {
    painter_.focus(c.focused);
    auto picked = capture(*source_, "capture_active_window");
    ASSERT_TRUE(picked) << c.name << ": " << picked.error();
    EXPECT_TRUE(all_of_colour(*picked, c.captured))
        << c.name << ": " << picked->width << "x" << picked->height << ", first pixel "
        << int{picked->pixels[0]} << "," << int{picked->pixels[1]} << "," << int{picked->pixels[2]};
  }
}

// On each desktop of the x11_active_window_* tests (tools/with-display --desktop):
// the window the user clicked last is the one captured, on managers that raise it
// but keep their stacking list in opening order (fluxbox), on a tiling one that only
// focuses it and never overlaps (i3), and on one that lists no stacking at all for
// a lone window (xfwm4).
TEST(X11Desktops, TheWindowClickedLastIsCaptured) {
  if (!on_screen("desktops")) {
    GTEST_SKIP() << "needs VANTREL_TEST_SCREEN=desktops under tools/with-display --desktop";
  }
  XPainter painter;
  ASSERT_TRUE(painter.wait_until_no_clients());
  auto source = open_source();
  ASSERT_TRUE(source);
  const auto other_pid = static_cast<std::uint32_t>(::getppid());
  const auto first = painter.open_window({"First", ""}, 0x2288ee, other_pid, {100, 100, 500, 400});
  // Alone on the desktop, where xfwm4 keeps no stacking list yet.
  auto alone = capture(*source, "capture_active_window");
  ASSERT_TRUE(alone) << desktop() << ", one window: " << alone.error();
  EXPECT_TRUE(all_of_colour(*alone, 0x2288ee))
      << alone->width << "x" << alone->height << " starting " << int{alone->pixels[0]} << ","
      << int{alone->pixels[1]} << "," << int{alone->pixels[2]};
  const auto second =
      painter.open_window({"Second", ""}, 0xee8822, other_pid, {400, 300, 500, 400});
  const struct {
    xcb_window_t clicked;
    xcb_window_t other;
    std::uint32_t colour;
  } clicks[] = {{first, second, 0x2288ee}, {second, first, 0xee8822}, {first, second, 0x2288ee}};
  for (const auto& click : clicks) {
    painter.click(click.clicked, {click.other});
    auto picked = capture(*source, "capture_active_window");
    ASSERT_TRUE(picked) << picked.error();
    EXPECT_TRUE(all_of_colour(*picked, click.colour))
        << desktop() << ": clicked " << (click.clicked == first ? "first" : "second") << ", got "
        << picked->width << "x" << picked->height << " starting " << int{picked->pixels[0]} << ","
        << int{picked->pixels[1]} << "," << int{picked->pixels[2]};
  }
}

// A minimised window's frame keeps its place in the stacking and on the screen,
// unmapped: where it lay over the active window it covers nothing the user sees.
TEST(X11Desktops, AMinimisedWindowCoversNoActiveWindow) {
  if (!on_screen("desktops")) {
    GTEST_SKIP() << "needs VANTREL_TEST_SCREEN=desktops under tools/with-display --desktop";
  }
  if (desktop() == "i3") {
    GTEST_SKIP() << "i3 minimises no window";
  }
  XPainter painter;
  ASSERT_TRUE(painter.wait_until_no_clients());
  auto source = open_source();
  ASSERT_TRUE(source);
  const auto other_pid = static_cast<std::uint32_t>(::getppid());
  // Opened bottom to top; the active one is focused without being raised, and only
  // the minimised one's frame overlaps it.
  const auto active =
      painter.open_window({"Active", ""}, 0x2288ee, other_pid, {100, 100, 300, 200});
  painter.open_window({"Beside", ""}, 0x22ee88, other_pid, {900, 100, 300, 200});
  const auto minimised =
      painter.open_window({"Minimised", ""}, 0xee8822, other_pid, {200, 150, 300, 200});
  painter.minimise(minimised);
  painter.focus(active);
  auto picked = capture(*source, "capture_active_window");
  ASSERT_TRUE(picked) << picked.error();
  EXPECT_TRUE(all_of_colour(*picked, 0x2288ee))
      << desktop() << ": got " << picked->width << "x" << picked->height << " starting "
      << int{picked->pixels[0]} << "," << int{picked->pixels[1]} << "," << int{picked->pixels[2]};
}

TEST_F(X11Windows, UnderACompositorACoveredWindowComesOutWhole) {
  // The test is the compositor: it redirects every top level off screen and owns
  // the compositor selection, so windows draw only into their own pixmaps.
  xcb_connection_t* connection = painter_.connection();
  const xcb_window_t root = painter_.screen()->root;
  xcb_composite_redirect_subwindows(connection, root, XCB_COMPOSITE_REDIRECT_MANUAL);
  const xcb_window_t owner = xcb_generate_id(connection);
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, owner, root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_set_selection_owner(connection, owner, painter_.atom("_NET_WM_CM_S0"), XCB_CURRENT_TIME);
  painter_.sync();

  const auto other_pid = static_cast<std::uint32_t>(::getppid());
  const auto covered =
      painter_.open_window({"Covered", ""}, 0x2288ee, other_pid, {300, 300, 240, 180});
  const auto cover = painter_.open_window({"Cover", ""}, 0xee2288, other_pid, {250, 250, 400, 300});
  auto at = positions();
  ASSERT_LT(at[cover], at[covered]);

  auto image = source_->capture_window_image(listed_[at[covered]]);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(differing_pixels(*image, uniform(240, 180, 0x2288ee)), 0u)
      << image->width << "x" << image->height << ", first pixel " << int{image->pixels[0]} << ","
      << int{image->pixels[1]} << "," << int{image->pixels[2]};
}

}  // namespace
}  // namespace vantrel
