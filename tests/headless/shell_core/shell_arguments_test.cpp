#include "shell_core/shell_arguments.h"

#include <gtest/gtest.h>

#include "recorded_reply.h"

namespace vantrel {
namespace {

// An integer, or "!" and the refusal.
std::string outcome(const std::expected<int, std::string>& value) {
  return value ? std::to_string(*value) : "!" + value.error();
}

TEST(ShellArguments, WindowSizesAndPositionsFitWhatXCanHold) {
  struct Case {
    const char* arguments;
    int scale;
    const char* size;      // of "width": the integer read, or "!" and the reason refused
    const char* position;  // of "x", the same way
  };
  const Case cases[] = {
      {R"({"width":500,"x":-20})", 1, "500", "-20"},
      {R"({"width":10.75,"x":3.5})", 1, "10", "3"},
      {R"({"width":32767,"x":-32768})", 1, "32767", "-32768"},
      {R"({"width":32768,"x":32768})", 1, "!32768 is not a window size from 1 to 32767",
       "!32768 is not a window position from -32768 to 32767"},
      {R"({"width":1e+300,"x":-1e300})", 1, "!1e+300 is not a window size from 1 to 32767",
       "!-1e300 is not a window position from -32768 to 32767"},
      {R"({"width":0,"x":10000000000})", 1, "!0 is not a window size from 1 to 32767",
       "!10000000000 is not a window position from -32768 to 32767"},
      {R"({"width":-4})", 1, "!-4 is not a window size from 1 to 32767", "!expected a number"},
      {R"({"width":16383,"x":-16384})", 2, "16383", "-16384"},
      {R"({"width":16384,"x":16384})", 2, "!16384 is not a window size from 1 to 16383",
       "!16384 is not a window position from -16384 to 16383"},
      {R"({"width":"5","x":null})", 1, "!expected a number", "!expected a number"},
  };
  const auto expected = [](std::string_view key, std::string_view outcome) {
    if (!outcome.starts_with('!')) {
      return std::string(outcome);
    }
    return "!invalid args `" + std::string(key) +
           "` for command `plugin:window|set_size`: " + std::string(outcome.substr(1));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ArgumentRequest arguments("plugin:window|set_size", c.arguments);
    EXPECT_EQ(outcome(read_window_measure(arguments, "width", Measure::size, c.scale)),
              expected("width", c.size));
    EXPECT_EQ(outcome(read_window_measure(arguments, "x", Measure::position, c.scale)),
              expected("x", c.position));
  }
}

TEST(ShellArguments, WindowSpecFromAPage) {
  struct Case {
    const char* arguments;
    const char* refused;  // nullptr: read
  };
  const Case cases[] = {
      {R"({"options":{"label":"editor-1","url":"index.html?captureId=a","width":900,"height":700,
           "x":null,"center":true,"visible":false}})",
       nullptr},
      {R"({"options":"editor-1"})",
       "invalid args `options` for command `plugin:webview|create_webview_window`: expected an "
       "object"},
      {R"({})",
       "invalid args `options` for command `plugin:webview|create_webview_window`: expected an "
       "object"},
      {R"({"options":{"url":"index.html"}})",
       "invalid args `label` for command `plugin:webview|create_webview_window`: expected a "
       "string"},
      {R"({"options":{"label":"a","width":1e+300}})",
       "invalid args `width` for command `plugin:webview|create_webview_window`: 1e+300 is not a "
       "window size from 1 to 32767"},
      {R"({"options":{"label":"a","height":0}})",
       "invalid args `height` for command `plugin:webview|create_webview_window`: 0 is not a "
       "window size from 1 to 32767"},
      {R"({"options":{"label":"a","y":-99999}})",
       "invalid args `y` for command `plugin:webview|create_webview_window`: -99999 is not a "
       "window position from -32768 to 32767"},
      {R"({"options":{"label":"a","center":"yes"}})",
       "invalid args `center` for command `plugin:webview|create_webview_window`: expected a "
       "boolean"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ArgumentRequest arguments("plugin:webview|create_webview_window", c.arguments);
    auto spec = read_window_spec(arguments, 1);
    if (c.refused) {
      ASSERT_FALSE(spec);
      EXPECT_EQ(spec.error(), c.refused);
      continue;
    }
    ASSERT_TRUE(spec) << spec.error();
    EXPECT_EQ(spec->label, "editor-1");
    EXPECT_EQ(spec->page, "index.html?captureId=a");
    EXPECT_EQ(spec->width, 900);
    EXPECT_EQ(spec->height, 700);
    EXPECT_FALSE(spec->x);
    EXPECT_TRUE(spec->centred);
    EXPECT_FALSE(spec->visible);
    EXPECT_TRUE(spec->resizable);
  }
}

ShellWindow window_labelled(std::string label) {
  ShellWindow window;
  window.id = 1;
  window.label = std::move(label);
  return window;
}

// A table of two commands that say what they read: one answers at once, the other
// takes the reply and answers it itself.
struct ShellTable {
  ShellWindow caller = window_labelled("toolbar");
  std::vector<std::string> replies;
  std::vector<BytePart> bytes;
  std::vector<BytePart> payload_bytes;
  ShellCommands commands{{
      make_command<ShellCommand>(
          "plugin:event|emit",
          [this](ShellCall& call, const std::string& event,
                 std::optional<std::string> payload) -> ShellAnswer {
            payload_bytes = std::move(call.payload_bytes);
            return nlohmann::ordered_json{{"event", event}, {"payload", payload.value_or("")}};
          },
          EventName{}, Optional<std::string>{"payload", read_json_value}),
      make_command<ShellCommand>(
          "plugin:window|show",
          [](ShellCall& call, const std::string& label) -> ShellAnswer {
            call.reply.ok("\"later " + label + "\"");
            return answered_later;
          },
          NullIfAbsent<std::string>{"label", read_shell_string}),
  }};

  std::string run(std::string_view name, std::string_view arguments,
                  std::vector<BytePart> argument_bytes = {}) {
    run_shell_command(commands, name, caller, 1, arguments, std::move(argument_bytes),
                      testing::recorded_reply(replies, &bytes));
    return replies.empty() ? "" : replies.back();
  }
};

TEST(ShellCommands, AnswerOnceAndRefuseWhatTheyCannotRead) {
  struct Case {
    const char* name;
    const char* arguments;
    const char* reply;
  };
  const Case cases[] = {
      {"plugin:window|show", R"({"label":"editor-1"})", R"({"ok":"later editor-1"})"},
      {"plugin:window|show", R"({})",
       R"({"error":"invalid args `label` for command `plugin:window|show`: expected a string"})"},
      {"plugin:event|emit", R"({"event":"capture-ready","payload":{"id":"a"}})",
       R"({"ok":{"event":"capture-ready","payload":"{\"id\":\"a\"}"}})"},
      {"plugin:event|emit", R"({"event":"capture ready"})",
       R"({"error":"invalid event name capture ready"})"},
      {"plugin:event|emit", R"({"event":""})", R"({"error":"invalid event name "})"},
      {"plugin:window|set_resizable", R"({})",
       R"({"error":"command plugin:window|set_resizable not found"})"},
      {"plugin:notification|cancel", R"({})",
       R"({"error":"plugin:notification|cancel is not available on this desktop"})"},
      {"plugin:nothing|show", R"({})", R"({"error":"command plugin:nothing|show not found"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.arguments);
    ShellTable table;
    EXPECT_EQ(table.run(c.name, c.arguments), c.reply);
    EXPECT_EQ(table.replies.size(), 1u);
  }
}

TEST(ShellCommands, OnlyAnObjectIsAnArgumentObject) {
  for (const char* text : {"[1]", "5", "\"x\"", "null"}) {
    ShellTable table;
    EXPECT_EQ(table.run("plugin:window|show", text),
              R"({"error":"invalid args for command `plugin:window|show`: expected an object"})")
        << text;
  }
}

TEST(ShellCommands, BytesOfThePayloadStayBesideItAndOthersJoinTheText) {
  ShellTable table;
  auto bytes = std::make_shared<Bytes>(Bytes{1, 2, 3});
  EXPECT_EQ(table.run("plugin:event|emit", R"({"event":"e","payload":{"png":null},"x":null})",
                      {BytePart{{std::string("payload"), std::string("png")}, bytes},
                       BytePart{{std::string("x")}, bytes}}),
            R"({"ok":{"event":"e","payload":"{\"png\":null}"}})");
  ASSERT_EQ(table.payload_bytes.size(), 1u);
  EXPECT_EQ(*table.payload_bytes[0].bytes, (Bytes{1, 2, 3}));

  ShellTable misplaced;
  EXPECT_EQ(misplaced.run("plugin:event|emit", R"({"event":"e","payload":{"png":4}})",
                          {BytePart{{std::string("payload"), std::string("png")}, bytes}}),
            R"({"error":"invalid args `payload` for command `plugin:event|emit`: byte value 0 )"
            R"(has no place at [\"png\"]"})");
}

}  // namespace
}  // namespace vantrel
