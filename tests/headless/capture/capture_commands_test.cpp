/*
 * Runs capture commands with a context that holds only capture state and checks that each one
 * answers an error text instead of a picture. Each text names the step that could not run and the
 * platform piece that was absent.
 */
#include <gtest/gtest.h>

#include "capture/capture_commands.h"
#include "capture_fixtures.h"

namespace vantrel {
namespace {

using testing::run;

TEST(CaptureCommands, WithoutPlatformPiecesAnswerErrorTexts) {
  CaptureState state;
  CommandContext context{state};
  EXPECT_EQ(run(context, "capture_fullscreen", "{}").error(),
            "Failed to get monitors: no screen is available");
  EXPECT_EQ(run(context, "capture_active_window", "{}").error(),
            "Failed to list windows: no screen is available");
  EXPECT_EQ(run(context, "copy_image_to_clipboard", R"({"pngBytes":[1]})").error(),
            "Failed to decode image: no clipboard is available");
}

}  // namespace
}  // namespace vantrel
