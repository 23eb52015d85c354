#include "shell_core/window_registry.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(WindowTraits, APageIsKnownByItsFileWhateverItsSlashQueryOrFragment) {
  WindowTraits grabbing;
  grabbing.holds_keyboard = true;
  WindowTraits plain_paint;
  plain_paint.paints_without_gpu = true;
  const std::vector<PageTraits> described = {{"grab.html", grabbing}, {"plain.html", plain_paint}};
  struct Case {
    const char* page;
    bool holds_keyboard;
    bool paints_without_gpu;
  };
  const Case cases[] = {
      {"grab.html", true, false},
      {"/grab.html", true, false},
      {"//grab.html?mode=multi", true, false},
      {"grab.html#top", true, false},
      {"plain.html?a=1#b", false, true},
      {"other.html", false, false},
      {"grab.html.bak", false, false},
      {"sub/grab.html", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    const WindowTraits traits = traits_for_page(described, c.page);
    EXPECT_EQ(traits.holds_keyboard, c.holds_keyboard) << c.page;
    EXPECT_EQ(traits.paints_without_gpu, c.paints_without_gpu) << c.page;
    EXPECT_FALSE(traits.shows_screen_beneath) << c.page;
    EXPECT_FALSE(traits.shares_opener_process) << c.page;
  }
}

}  // namespace
}  // namespace vantrel
