/*
 * Tests the Wayland notice: wayland_session_notice gives a text when the session type is exactly
 * "wayland" or the Wayland display value is non-empty, and announce_notice writes that text to
 * standard error with a newline and emits it to the pages as one JSON string.
 */
#include "desktop/session.h"

#include <gtest/gtest.h>

#include "support/fake_shell.h"

namespace vantrel {
namespace {

TEST(Session, AWaylandSessionIsNamedByEitherVariable) {
  struct Case {
    const char* session_type;
    const char* wayland_display;
    bool notice;
  };
  // A null means unset. The type must equal "wayland" exactly, and an empty display counts as
  // unset.
  const Case cases[] = {
      {"x11", nullptr, false},    {nullptr, nullptr, false},       {"tty", "", false},
      {"wayland", nullptr, true}, {nullptr, "wayland-0", true},    {"x11", "wayland-1", true},
      {"wayland", "", true},      {"Wayland-ish", nullptr, false},
  };
  for (const Case& c : cases) {
    const auto notice = wayland_session_notice(c.session_type, c.wayland_display);
    EXPECT_EQ(notice.has_value(), c.notice) << (c.session_type ? c.session_type : "unset") << " / "
                                            << (c.wayland_display ? c.wayland_display : "unset");
    if (notice) {
      EXPECT_NE(notice->find("needs an X11 session"), std::string::npos) << *notice;
    }
  }
}

TEST(Session, TheNoticeGoesToStandardErrorAndToThePagesAsOneText) {
  FakeShell shell;
  // CaptureStderr belongs to googletest's internal API.
  testing::internal::CaptureStderr();
  announce_notice(shell, "a \"quoted\" notice");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "a \"quoted\" notice\n");
  ASSERT_EQ(shell.calls.size(), 1u);
  // The emitted payload is the notice as a JSON string, with its inner quotes escaped.
  EXPECT_EQ(shell.calls[0], R"(emit program-notice "a \"quoted\" notice")");
}

}  // namespace
}  // namespace vantrel
