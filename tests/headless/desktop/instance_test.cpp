/*
 * Tests the deep-link and second-launch code on a FakeShell. handle_deep_link brings preferences
 * or the toolbar forward for auth links. on_deep_link_urls unpacks a JSON payload and passes each
 * link to it. deep_link_argument picks a link out of launch arguments by scheme.
 * focus_toolbar_on_second_launch shows the toolbar and re-announces the link as an event, and a
 * LoopbackShell feeds that event back into on_deep_link_urls to test the whole chain.
 */
#include "desktop/instance.h"

#include <gtest/gtest.h>

#include "support/fake_shell.h"

namespace vantrel {
namespace {

using Calls = std::vector<std::string>;
using Windows = std::map<std::string, bool, std::less<>>;

TEST(DeepLinks, AuthLinksBringPreferencesOrToolbarForward) {
  struct Case {
    const char* url;
    Windows windows;
    Calls calls;
  };
  // Window label mapped to whether it is visible before the link arrives.
  const Windows both = {{"settings", false}, {"toolbar", false}};
  const Windows toolbar = {{"toolbar", false}};
  const Calls preferences_forward = {"show settings", "focus settings"};
  const Calls toolbar_forward = {"show toolbar", "focus toolbar"};
  // An auth link is one whose host or path is exactly "auth" or "/auth", whatever its query or
  // fragment, and even under another scheme. Matching is case-sensitive and percent escapes are
  // not decoded. Preferences win when open, otherwise the toolbar comes forward, and with neither
  // nothing happens.
  const Case cases[] = {
      {"vantrel://auth?code=1", both, preferences_forward},
      {"vantrel://auth?code=1", toolbar, toolbar_forward},
      {"vantrel:/auth", toolbar, toolbar_forward},
      {"vantrel:auth", both, preferences_forward},
      {"vantrel://other/auth", both, preferences_forward},
      {"vantrel://auth/", toolbar, toolbar_forward},
      {"vantrel://auth#done", toolbar, toolbar_forward},
      {"other-scheme://auth", toolbar, toolbar_forward},  // the scheme is not looked at
      {"vantrel://auth", {}, {}},                         // nothing is created
      {"vantrel://AUTH", both, {}},
      {"vantrel:/Auth", both, {}},
      {"vantrel://other/auth/more", both, {}},
      {"vantrel://other/x/auth", both, {}},  // only a path of exactly "/auth"
      {"vantrel:%2Fauth", both, {}},
      {"vantrel://authority", both, {}},
      {"vantrel://x?auth", both, {}},
      {"garbage", both, {}},
      {"", both, {}},
  };
  for (const Case& c : cases) {
    FakeShell shell;
    shell.windows = c.windows;
    handle_deep_link(shell, c.url);
    EXPECT_EQ(shell.calls, c.calls) << c.url;
    // A deep link never creates a window, even when no target exists.
    EXPECT_TRUE(shell.created.empty()) << c.url;
  }
}

TEST(DeepLinks, FailedShowStillFocusesAndNeverFallsBack) {
  FakeShell shell;
  shell.windows = {{"settings", false}, {"toolbar", false}};
  // A failed show still leads to focus, and the failing preferences window does not make the
  // toolbar come forward instead.
  shell.failing = {"show settings", "focus settings"};
  handle_deep_link(shell, "vantrel://auth");
  EXPECT_EQ(shell.calls, (Calls{"show settings", "focus settings"}));
}

TEST(DeepLinks, PayloadsOfTheLinkEvent) {
  struct Case {
    const char* payload;
    Calls calls;
  };
  const Calls forward = {"show settings", "focus settings"};
  // The payload may be one JSON string or an array of strings; links are handled in order and
  // links that are not auth links are skipped. A non-string element, an object, null or malformed
  // JSON rejects the whole payload.
  const Case cases[] = {
      {R"(["vantrel://auth?code=1"])", forward},
      {R"("vantrel:/auth")", forward},
      {R"(["vantrel://auth", "vantrel://nothing", "vantrel:auth"])",
       {"show settings", "focus settings", "show settings", "focus settings"}},
      {R"([])", {}},
      {R"(["vantrel://auth", 5])", {}},  // not a list of texts
      {R"({"url": "vantrel://auth"})", {}},
      {R"(null)", {}},
      {R"(not json)", {}},
      {R"(["vantrel://auth")", {}},
  };
  for (const Case& c : cases) {
    FakeShell shell;
    // Preferences is already visible here, yet the cases still expect show and focus.
    shell.windows = {{"settings", true}};
    on_deep_link_urls(shell, c.payload);
    EXPECT_EQ(shell.calls, c.calls) << c.payload;
  }
}

TEST(DeepLinks, LinkGivenToALaunch) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<std::string> link;
  };
  // A link is returned only when exactly one argument follows the program name and its scheme is
  // in the list, compared without regard to case. "vantrel-x" shows that a matching prefix is not
  // enough, and two arguments give nothing even if both are links.
  const Case cases[] = {
      {{"/usr/bin/vantrel-desktop", "vantrel://auth?code=1"}, "vantrel://auth?code=1"},
      {{"/usr/bin/vantrel-desktop", "VANTREL:auth"}, "VANTREL:auth"},
      {{"/usr/bin/vantrel-desktop", "https://auth"}, std::nullopt},
      {{"/usr/bin/vantrel-desktop", "vantrel-x://auth"}, std::nullopt},
      {{"/usr/bin/vantrel-desktop", "auth"}, std::nullopt},
      {{"/usr/bin/vantrel-desktop", "vantrel://auth", "vantrel://auth"}, std::nullopt},
      {{"/usr/bin/vantrel-desktop"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(deep_link_argument(c.arguments, {"vantrel"}), c.link)
        << (c.arguments.size() > 1 ? c.arguments[1] : "no argument");
  }
}

TEST(SecondLaunch, ToolbarComesForwardAndItsLinkIsAnnounced) {
  struct Case {
    const char* name;
    Windows windows;
    std::vector<std::string> arguments;
    Calls calls;
  };
  // The toolbar is shown and focused first when it exists. Then any link is emitted as a JSON
  // array of one string, with quotes and backslashes escaped and each invalid UTF-8 byte replaced
  // by the UTF-8 replacement character. For "\xC3\x28" only the broken lead byte is replaced and
  // "(" is kept. The emit happens even without a toolbar.
  const Case cases[] = {
      {"plain launch",
       {{"toolbar", false}},
       {"vantrel-desktop"},
       {"show toolbar", "focus toolbar"}},
      {"launch with a link",
       {{"toolbar", false}},
       {"vantrel-desktop", "vantrel://auth?code=1"},
       {"show toolbar", "focus toolbar", R"(emit deep-link://new-url ["vantrel://auth?code=1"])"}},
      {"link with characters to escape",
       {},
       {"vantrel-desktop", "vantrel://x/\"q\\"},
       {R"(emit deep-link://new-url ["vantrel://x/\"q\\"])"}},
      {"link that is not UTF-8",
       {},
       {"vantrel-desktop", "vantrel://auth/\xFF"},
       {"emit deep-link://new-url [\"vantrel://auth/\xEF\xBF\xBD\"]"}},
      {"link whose bytes are not UTF-8",
       {},
       {"vantrel-desktop", "vantrel://auth?x=\xFF\xFE"},
       {"emit deep-link://new-url [\"vantrel://auth?x=\xEF\xBF\xBD\xEF\xBF\xBD\"]"}},
      {"link with a broken two-byte sequence",
       {},
       {"vantrel-desktop", "vantrel://auth?x=\xC3\x28"},
       {"emit deep-link://new-url [\"vantrel://auth?x=\xEF\xBF\xBD(\"]"}},
      {"other arguments are not links",
       {{"toolbar", true}},
       {"vantrel-desktop", "--verbose"},
       {"show toolbar", "focus toolbar"}},
      {"no toolbar yet", {}, {"vantrel-desktop"}, {}},
  };
  for (const Case& c : cases) {
    FakeShell shell;
    shell.windows = c.windows;
    focus_toolbar_on_second_launch(shell, c.arguments, {"vantrel"});
    EXPECT_EQ(shell.calls, c.calls) << c.name;
  }
}

// The shell delivers an emitted link event to its native listener; wired the
// same way here, a second launch with an auth link ends with preferences in front.
TEST(SecondLaunch, AnnouncedAuthLinkReachesTheListener) {
  // Records the emit through FakeShell and returns its result, then hands a deep-link event's
  // payload straight back to on_deep_link_urls, as the shell's native listener would.
  class LoopbackShell : public FakeShell {
   public:
    std::expected<void, std::string> emit(std::string_view event, std::string_view payload_json,
                                          EventTarget target) override {
      std::expected<void, std::string> result = FakeShell::emit(event, payload_json, target);
      if (event == deep_link_event) {
        on_deep_link_urls(*this, payload_json);
      }
      return result;
    }
  };
  LoopbackShell shell;
  shell.windows = {{"toolbar", true}, {"settings", true}};
  focus_toolbar_on_second_launch(shell, {"vantrel-desktop", "vantrel://auth"}, {"vantrel"});
  // The emitted link is handled after the toolbar is focused, so preferences ends up in front.
  EXPECT_EQ(shell.calls, (Calls{"show toolbar", "focus toolbar",
                                R"(emit deep-link://new-url ["vantrel://auth"])", "show settings",
                                "focus settings"}));
}

}  // namespace
}  // namespace vantrel
