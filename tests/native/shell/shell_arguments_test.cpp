/*
 * Checks how ShellArguments reads a command's JSON arguments. Window sizes and positions are read
 * as integers with any fraction dropped. They must fit the X limits divided by the scale.
 * read_window_spec turns a page's options object into a window spec. Only a JSON object is
 * accepted as the whole argument. Every refusal is compared word for word, and each names the key
 * and the command.
 */
#include "shell/shell_arguments.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// An integer, or "!" and the refusal.
std::string outcome(const std::expected<int, std::string>& value) {
  // Flattens a result into one string so a case table can list successes and refusals side by
  // side. For example, 500 becomes "500" and a refusal with text "x" becomes "!x".
  return value ? std::to_string(*value) : "!" + value.error();
}

TEST(ShellArguments, WindowSizesAndPositionsFitWhatXCanHold) {
  struct Case {
    const char* arguments;
    // Divides the X limits. At 2, sizes stop at 16383 and positions span -16384 to 16383, as the
    // two scale-2 cases show from both sides of the bound.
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
  // Rebuilds the full refusal from a case's short reason by putting the key and command in front.
  // So "!0 is not ..." for width becomes "!invalid args `width` for command
  // `plugin:window|set_size`: 0 is not ...". A success string passes through unchanged.
  const auto expected = [](std::string_view key, std::string_view outcome) {
    if (!outcome.starts_with('!')) {
      return std::string(outcome);
    }
    return "!invalid args `" + std::string(key) +
           "` for command `plugin:window|set_size`: " + std::string(outcome.substr(1));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    auto arguments = ShellArguments::read("plugin:window|set_size", c.arguments);
    // Reading the object must succeed for every case. Refusals come only from the per-key reads
    // below, and a missing key such as "x" in the -4 case is refused the same way as a string or
    // null.
    ASSERT_TRUE(arguments) << arguments.error();
    EXPECT_EQ(outcome(arguments->window_size("width", c.scale)), expected("width", c.size));
    EXPECT_EQ(outcome(arguments->window_position("x", c.scale)), expected("x", c.position));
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
    auto arguments = ShellArguments::read("plugin:webview|create_webview_window", c.arguments);
    ASSERT_TRUE(arguments) << arguments.error();
    // Scale 1, so the refusals below quote the unscaled bounds of 1 to 32767 and -32768 to 32767.
    auto spec = read_window_spec(*arguments, 1);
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
    // An "x" given as null reads as absent rather than as a refusal.
    EXPECT_FALSE(spec->x);
    EXPECT_TRUE(spec->centred);
    EXPECT_FALSE(spec->visible);
    // resizable is not in the options, so this checks that its default is true.
    EXPECT_TRUE(spec->resizable);
  }
}

// Arrays, numbers, strings and null are all refused when the text is read. The refusal names no
// key, only the command.
TEST(ShellArguments, OnlyAnObjectIsAnArgumentObject) {
  for (const char* text : {"[1]", "5", "\"x\"", "null"}) {
    auto arguments = ShellArguments::read("plugin:window|show", text);
    ASSERT_FALSE(arguments) << text;
    EXPECT_EQ(arguments.error(),
              "invalid args for command `plugin:window|show`: expected an object");
  }
}

}  // namespace
}  // namespace vantrel
