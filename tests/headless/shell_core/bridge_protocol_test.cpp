/*
 * Checks the bridge protocol's text handling, the event bus's bookkeeping of listeners, the
 * application context built from the embedded pages, and semantic version parsing. Each table
 * pairs an input with its expected result, and refusals are matched by the start of their message.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/app_context.h"
#include "config/default_icon.h"
#include "config/identity.h"
#include "shell_core/bridge_protocol.h"
#include "shell_core/event_bus.h"

namespace vantrel {
namespace {

TEST(BridgeProtocol, Requests) {
  struct Case {
    const char* text;
    const char* command;    // nullptr: refused
    const char* arguments;  // or the start of the refusal
  };
  const Case cases[] = {
      {R"({"cmd":"get_capture","args":{"id":"a"}})", "get_capture", R"({"id":"a"})"},
      {R"({"args":{"data":[1,2]},"cmd":"set_pending_capture"})", "set_pending_capture",
       R"({"data":[1,2]})"},
      {R"({"cmd":"__ready"})", "__ready", "{}"},
      {R"({"cmd":"plugin:event\u007clisten","args":{}})", "plugin:event|listen", "{}"},
      {R"({"args":{}})", nullptr, "invalid bridge request: missing cmd"},
      {R"({"cmd":5})", nullptr, "invalid bridge request: cmd"},
      {R"(["get_capture"])", nullptr, "invalid bridge request"},
      {R"({"cmd":"x","args":{)", nullptr, "invalid bridge request"},
  };
  for (const Case& c : cases) {
    auto request = parse_bridge_request(c.text);
    if (c.command) {
      ASSERT_TRUE(request) << c.text << ": " << request.error();
      EXPECT_EQ(request->command, c.command);
      EXPECT_EQ(request->arguments_json, c.arguments);
    } else {
      ASSERT_FALSE(request) << c.text;
      // Only the start is compared, so the parser's detail after it may vary.
      EXPECT_TRUE(request.error().starts_with(c.arguments)) << request.error();
    }
  }
}

TEST(BridgeProtocol, RepliesAndScriptsAreValidJson) {
  EXPECT_EQ(ok_reply("[1,2]"), R"({"ok":[1,2]})");
  EXPECT_EQ(ok_reply("null"), R"({"ok":null})");
  // \xff is not UTF-8. The reply must still parse, with the quote and newline escaped and the bad
  // byte replaced by U+FFFD, written \xef\xbf\xbd.
  const std::string error = error_reply("Capture \"x\" not found\n\xff");
  const auto parsed = nlohmann::json::parse(error);
  EXPECT_EQ(parsed["error"], "Capture \"x\" not found\n\xef\xbf\xbd");
  EXPECT_EQ(deliver_script("capture-ready", R"({"captureId":"</script>"})"),
            R"(window.__vantrelShell.deliver("capture-ready",{"captureId":"</script>"});)");
  EXPECT_EQ(deliver_stored_script("capture-complete", 7),
            R"(window.__vantrelShell.deliverStored("capture-complete",7);)");
  EXPECT_EQ(label_script("editor-\"1"), R"(window.__vantrelShell = {label: "editor-\"1"};)");
}

TEST(EventBus, DeliversOnlyToListeningWindowsOnce) {
  EventBus bus;
  // listen returns an id. The toolbar's second listen to the same event adds another id, but the
  // window is still listed once.
  const auto first = bus.listen("toolbar", "capture-trigger");
  bus.listen("toolbar", "capture-trigger");
  bus.listen("editor-1", "capture-ready");
  const auto editor_trigger = bus.listen("editor-1", "capture-trigger");
  std::vector<std::string> heard;
  bus.listen_natively("capture-trigger",
                      [&](std::string_view payload) { heard.emplace_back(payload); });

  EXPECT_EQ(bus.listening_windows("capture-trigger"),
            (std::vector<std::string>{"toolbar", "editor-1"}));
  EXPECT_EQ(bus.listening_windows("capture-ready"), std::vector<std::string>{"editor-1"});
  EXPECT_TRUE(bus.listening_windows("open-dashboard").empty());

  // An id removes a listen only for the window that made it.
  EXPECT_FALSE(bus.unlisten("toolbar", "capture-trigger", editor_trigger));  // not its own
  EXPECT_TRUE(bus.unlisten("editor-1", "capture-trigger", editor_trigger));
  // The toolbar still has its second listen, so it stays listed.
  EXPECT_TRUE(bus.unlisten("toolbar", "capture-trigger", first));
  EXPECT_EQ(bus.listening_windows("capture-trigger"), std::vector<std::string>{"toolbar"});

  // Forgetting a window drops all of its listens, but the native listener stays.
  bus.forget_window("editor-1");
  EXPECT_TRUE(bus.listening_windows("capture-ready").empty());
  const auto listeners = bus.native_listeners("capture-trigger");
  ASSERT_EQ(listeners.size(), 1u);
  listeners[0]("\"region\"");
  EXPECT_EQ(heard, std::vector<std::string>{"\"region\""});
}

TEST(AppContext, IdentityAndIcon) {
  auto context = build_app_context(embedded_pages());
  ASSERT_TRUE(context) << context.error();
  EXPECT_EQ(context->identity.product_name, "Vantrel");
  EXPECT_EQ(context->identity.identifier, "com.vantrel.desktop");
  EXPECT_EQ(to_text(context->identity.version), "0.2.2");
  EXPECT_EQ(context->identity.package.package_name, "vantrel-desktop");
  EXPECT_EQ(context->deep_link_schemes, std::vector<std::string>{"vantrel"});
  ASSERT_NE(context->default_icon, nullptr);
  EXPECT_EQ(context->default_icon->width, 32u);
  // 32 x 32 pixels of four bytes make 4096, and byte 3 is the alpha of the top-left pixel.
  EXPECT_EQ(context->default_icon->pixels.size(), 4096u);
  // Transparent corners outside the rounded square, opaque near-black inside it.
  EXPECT_EQ(context->default_icon->pixels[3], 0);
  // This is the pixel at row 3, column 16. Its alpha is byte 3 and its first channel is byte 0.
  const std::uint8_t* inside = &context->default_icon->pixels[(3 * 32 + 16) * 4];
  EXPECT_EQ(inside[3], 255);
  EXPECT_LT(inside[0], 40);
}

TEST(SemanticVersion, Parsing) {
  struct Case {
    const char* text;
    bool valid;
  };
  // A version needs exactly three numeric parts without leading zeros. A pre-release after - must
  // not be empty, and + adds build text.
  const Case cases[] = {
      {"0.2.2", true},   {"1.0.0-rc.1+linux", true}, {"0.2", false},    {"0.2.2.1", false},
      {"01.2.3", false}, {"0.2.x", false},           {"0.2.2-", false}, {"", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(parse_semantic_version(c.text).has_value(), c.valid) << c.text;
  }
  auto version = parse_semantic_version("1.0.0-rc.1+linux");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->pre_release, "rc.1");
  EXPECT_EQ(version->build, "linux");
  EXPECT_EQ(to_text(*version), "1.0.0-rc.1+linux");
}

}  // namespace
}  // namespace vantrel
