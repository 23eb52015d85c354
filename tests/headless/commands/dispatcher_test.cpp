/*
 * Tests the command dispatcher. One part covers how a table built with make_command reads and
 * checks JSON arguments before any body runs. Another covers how raw byte buffers passed beside
 * the JSON move into and out of the program's pending-capture slots, and which names go unhandled.
 * A probe table with a run counter shows that refusals happen before the body. A last test asks
 * node for the commands the page bindings send and compares them with the program's table in both
 * directions.
 */
#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <expected>
#include <map>
#include <set>
#include <sstream>

#include "capture/capture_state.h"
#include "commands/program_commands.h"

namespace vantrel {
namespace {

// A table shaped like the program's: one command per argument form, each body
// reporting what it received so the test sees exactly what reached it.
CommandTable probe_table(int& body_runs) {
  // Turns an absent value into none, so the reply shows whether the body got a number or nothing.
  auto text_of = [](const std::optional<std::uint32_t>& value) {
    return value ? std::to_string(*value) : std::string("none");
  };
  // Each make_command lists its readers in the order the body takes its parameters. Required keys
  // must be present and valid; Optional keys may be absent or null.
  return CommandTable({
      make_command(
          "region",
          [&body_runs](CommandContext&, std::uint32_t x, std::uint32_t y) -> CommandResult {
            // Counts runs through a reference to the caller's counter, which must outlive the
            // table.
            ++body_runs;
            return to_json_text(std::to_string(x) + "," + std::to_string(y));
          },
          Required<std::uint32_t>{"x", read_u32}, Required<std::uint32_t>{"y", read_u32}),
      make_command(
          "recent",
          [&body_runs, text_of](CommandContext&,
                                std::optional<std::uint32_t> limit) -> CommandResult {
            ++body_runs;
            return to_json_text(text_of(limit));
          },
          Optional<std::uint32_t>{"limit", read_u32}),
      make_command(
          "update",
          [&body_runs](CommandContext&, std::string id, std::optional<Bytes> bytes,
                       std::optional<std::string> note) -> CommandResult {
            ++body_runs;
            return to_json_text(id + "|" + (bytes ? std::to_string(bytes->size()) : "none") + "|" +
                                note.value_or("none"));
          },
          Required<std::string>{"id", read_text}, Optional<Bytes>{"pngBytes", read_bytes},
          Optional<std::string>{"note", read_text}),
      make_command("failing",
                   [&body_runs](CommandContext&) -> CommandResult {
                     ++body_runs;
                     // A body's own error is passed through as the answer, without the invalid
                     // args prefix.
                     return std::unexpected("Capture x not found");
                   }),
  });
}

struct Case {
  const char* command;
  const char* arguments;
  // A reply, or for a rejection "!" followed by the exact text.
  const char* answer;
};

TEST(Dispatcher, ReadsArgumentsInOrderAndRefusesBeforeTheBody) {
  // A repeated key keeps its last value (x 1 then 3 gives 3,2), and unknown keys such as extra are
  // ignored. Empty or unfinished text is refused at the first key with the parser's message.
  const Case cases[] = {
      {"region", R"({"x":1,"y":2})", R"("1,2")"},
      {"region", R"({"y":2,"x":4294967295,"extra":[1,{"a":null}]})", R"("4294967295,2")"},
      {"region", R"({"x":1,"x":3,"y":2})", R"("3,2")"},
      {"region", R"({"y":2})",
       "!invalid args `x` for command `region`: command region missing required key x"},
      {"region", R"({"x":-1,"y":2})",
       "!invalid args `x` for command `region`: invalid value: integer `-1`, expected u32"},
      {"region", R"({"x":10.5,"y":2})",
       "!invalid args `x` for command `region`: invalid type: floating point `10.5`, expected "
       "u32"},
      {"region", R"({"x":4294967296,"y":2})",
       "!invalid args `x` for command `region`: invalid value: integer `4294967296`, expected "
       "u32"},
      {"region", R"({"x":"1","y":2})",
       "!invalid args `x` for command `region`: invalid type: a string, expected u32"},
      {"region", R"({"x":null,"y":2})",
       "!invalid args `x` for command `region`: invalid type: null, expected u32"},
      // The first failing key wins, in table order rather than text order.
      {"region", R"({"y":"bad","x":"bad"})",
       "!invalid args `x` for command `region`: invalid type: a string, expected u32"},
      {"region", R"({"x":1,"y":true})",
       "!invalid args `y` for command `region`: invalid type: boolean `true`, expected u32"},
      {"region", R"([1,2])",
       "!invalid args `x` for command `region`: the arguments are not a JSON object"},
      {"region", "", "!invalid args `x` for command `region`: the arguments are not a JSON object"},
      {"region", R"({"x":1,"y":2)",
       "!invalid args `x` for command `region`: invalid arguments: unexpected end of input"},
      {"recent", R"({})", R"("none")"},
      {"recent", R"({"limit":null})", R"("none")"},
      {"recent", R"({"limit":0})", R"("0")"},
      {"recent", R"({"limit":-3})",
       "!invalid args `limit` for command `recent`: invalid value: integer `-3`, expected u32"},
      {"update", R"({"id":"a"})", R"("a|none|none")"},
      {"update", R"({"id":"a","pngBytes":[1,2,3],"note":"n"})", R"("a|3|n")"},
      {"update", R"({"id":"a","pngBytes":null,"note":null})", R"("a|none|none")"},
      {"update", R"({"id":"a","pngBytes":[1,256]})",
       "!invalid args `pngBytes` for command `update`: invalid byte at index 1: found 256, "
       "expected an integer from 0 to 255"},
      {"update", R"({"id":"\u0061\n"})", "\"a\\n|none|none\""},
      {"update", R"({"id":5})",
       "!invalid args `id` for command `update`: invalid type: integer `5`, expected a string"},
      {"failing", R"(whatever)", "!Capture x not found"},
  };
  // Each case builds a new table and counter, so body_runs counts only that case's dispatch.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.arguments);
    int body_runs = 0;
    const CommandTable table = probe_table(body_runs);
    CaptureState state;
    CommandContext context{state};
    auto result = dispatch(table, c.command, c.arguments, context);
    ASSERT_TRUE(result.has_value());
    const std::string answer = c.answer;
    // Only argument refusals start with !invalid args. The failing body's own error does not, so
    // it still counts as one run.
    const bool argument_error = answer.starts_with("!invalid args");
    if (answer.starts_with("!")) {
      ASSERT_FALSE(*result) << result->value();
      EXPECT_EQ(result->error(), answer.substr(1));
    } else {
      ASSERT_TRUE(*result) << result->error();
      EXPECT_EQ(**result, answer);
    }
    EXPECT_EQ(body_runs, argument_error ? 0 : 1);
  }
}

// The answer of a command that runs where it is dispatched.
std::optional<CommandAnswer> answered(std::optional<CommandOutcome> outcome) {
  if (!outcome) {
    return std::nullopt;
  }
  return std::get<CommandAnswer>(std::move(*outcome));
}

Bytes pattern(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    // Multiplying by 131, an odd number, makes the bytes repeat only every 256 positions, so a
    // shifted or truncated copy would not compare equal.
    bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
  }
  return bytes;
}

// Bytes that came raw are moved into the slot and out again into the answer: the
// buffer the page's bytes were copied into is the one the answer carries.
TEST(Dispatcher, RawBytesMoveThroughWithoutACopy) {
  const CommandTable table = program_commands();
  CaptureState state;
  CommandContext context{state};
  // Sizes cover zero, one, both sides of 65536 and a 20 MiB buffer.
  for (std::size_t size : {0uz, 1uz, 65535uz, 65536uz, 65537uz, 20uz * 1024 * 1024}) {
    SCOPED_TRACE(size);
    RawArguments raw;
    // The JSON holds null where the raw buffer supplies the value, and false marks a single buffer
    // rather than a list.
    raw["data"] = RawBytes{{pattern(size)}, false};
    // The address is taken before dispatch so it can be compared with the answer's buffer after
    // the round trip.
    const std::uint8_t* buffer = raw["data"].buffers.front().data();
    auto parked =
        answered(dispatch(table, "set_pending_capture", R"({"data":null})", raw, context));
    ASSERT_TRUE(parked && *parked) << (parked ? parked->error() : "not a command");
    EXPECT_EQ((*parked)->json, "null");
    // The vector left behind is expected empty, since the slot took over its storage.
    EXPECT_TRUE(raw["data"].buffers.front().empty()) << "the request keeps no copy";

    RawArguments none;
    auto taken = answered(dispatch(table, "get_pending_capture", "{}", none, context));
    ASSERT_TRUE(taken && *taken);
    ASSERT_EQ((*taken)->form, CommandReply::Form::bytes);
    EXPECT_EQ((*taken)->buffers.front(), pattern(size));
    // An empty vector may own no storage at all, so the address is compared only for non-zero
    // sizes.
    if (size > 0) {
      EXPECT_EQ((*taken)->buffers.front().data(), buffer);
    }
  }

  RawArguments list;
  // A list of three with an empty middle buffer and a last one over 65536 bytes; true marks it as
  // a list.
  list["images"] = RawBytes{{pattern(3), {}, pattern(70000)}, true};
  auto listed = answered(
      dispatch(table, "set_multi_pending", R"({"images":[null,null,null]})", list, context));
  ASSERT_TRUE(listed && *listed);
  RawArguments none;
  auto images = answered(dispatch(table, "get_multi_pending", "{}", none, context));
  ASSERT_TRUE(images && *images);
  EXPECT_EQ((*images)->form, CommandReply::Form::byte_list);
  EXPECT_EQ((*images)->buffers, (std::vector<Bytes>{pattern(3), {}, pattern(70000)}));
  // A second take answers an empty JSON array, so the list was taken whole by the first.
  EXPECT_EQ(json_text(**answered(dispatch(table, "get_multi_pending", "{}", none, context))), "[]");
}

TEST(Dispatcher, RawBytesOfTheWrongShapeAreArgumentErrors) {
  struct Case {
    const char* command;
    const char* arguments;
    const char* key;
    bool list;
    const char* refusal;  // nullptr: the body ran
  };
  // A single raw buffer is accepted where Optional<Bytes> is read, answering 3 for its three
  // bytes. A list there, or any raw buffer where a string or number is read, is refused without
  // running the body.
  const Case cases[] = {
      {"update", R"({"id":"a","pngBytes":null})", "pngBytes", false, nullptr},
      {"update", R"({"id":"a","pngBytes":null})", "pngBytes", true,
       "invalid args `pngBytes` for command `update`: invalid type: found a list of byte arrays, "
       "expected an array of bytes"},
      {"update", R"({"id":null})", "id", false,
       "invalid args `id` for command `update`: invalid type: raw bytes"},
      {"region", R"({"x":null,"y":1})", "x", false,
       "invalid args `x` for command `region`: invalid type: raw bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.key);
    int body_runs = 0;
    const CommandTable table = probe_table(body_runs);
    CaptureState state;
    CommandContext context{state};
    RawArguments raw;
    raw[c.key] =
        RawBytes{c.list ? std::vector<Bytes>{{1}, {2}} : std::vector<Bytes>{{1, 2, 3}}, c.list};
    auto answer = answered(dispatch(table, c.command, c.arguments, raw, context));
    ASSERT_TRUE(answer);
    if (c.refusal) {
      ASSERT_FALSE(*answer);
      EXPECT_EQ(answer->error(), c.refusal);
      EXPECT_EQ(body_runs, 0);
    } else {
      ASSERT_TRUE(*answer) << answer->error();
      EXPECT_EQ((*answer)->json, R"("a|3|none")");
    }
  }
  CaptureState state;
  CommandContext context{state};
  const CommandTable table = program_commands();
  RawArguments single;
  // A single buffer where set_multi_pending reads a list is refused, the mirror of the
  // list-in-place-of-bytes case above.
  single["images"] = RawBytes{{{1}}, false};
  auto refused =
      answered(dispatch(table, "set_multi_pending", R"({"images":null})", single, context));
  ASSERT_TRUE(refused && !*refused);
  EXPECT_EQ(
      refused->error(),
      "invalid args `images` for command `set_multi_pending`: invalid type: found an array of "
      "bytes, expected an array of byte arrays");
}

TEST(Dispatcher, UnknownNamesAreNotHandled) {
  CaptureState state;
  CommandContext context{state};
  const CommandTable table = program_commands();
  // Names are matched exactly: other letter cases, a trailing space, the empty name and
  // plugin-style names all yield no value.
  for (const char* name : {"Get_Pending_Capture", "GET_PENDING_CAPTURE", "get_pending_capture ", "",
                           "plugin:window|close", "nothing"}) {
    EXPECT_FALSE(dispatch(table, name, "{}", context).has_value()) << name;
  }
  EXPECT_EQ(command_not_found_text("nothing"), "command nothing not found");
}

// The command of each binding that web/src/shared/ipc.js exports, as node finds it by
// calling them (tests/headless/commands/binding_commands.mjs); the binding's name beside.
std::expected<std::map<std::string, std::string>, std::string> commands_of_bindings() {
  // Adjacent string literals join the source directory macro and the script's relative path at
  // compile time.
  const std::string script = VANTREL_SOURCE_DIR "/tests/headless/commands/binding_commands.mjs";
  // Standard error is merged into the pipe, so node's failure message becomes part of the returned
  // error.
  FILE* pipe = popen(("node '" + script + "' 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    return std::unexpected("cannot start node");
  }
  std::string output;
  char buffer[4096];
  // fread returns 0 at end of file or on a read error, which ends the loop.
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) {
    output.append(buffer, got);
  }
  // pclose gives node's exit status; a non-zero status reports everything node printed.
  if (pclose(pipe) != 0) {
    return std::unexpected("node " + script + " failed:\n" + output);
  }
  std::map<std::string, std::string> bindings;
  std::istringstream lines(output);
  // The output is read as whitespace-separated pairs of command and binding; a repeated command
  // keeps the binding read last.
  for (std::string command, binding; lines >> command >> binding;) {
    bindings[command] = binding;
  }
  return bindings;
}

// The pages reach the program only through the bindings of web/src/shared/ipc.js: a
// command without one cannot be called, a binding without a command always fails.
TEST(ProgramCommands, AreExactlyTheCommandsThePageBindingsSend) {
  auto bindings = commands_of_bindings();
  ASSERT_TRUE(bindings) << bindings.error();
  // Stops here if node printed nothing, rather than listing every command as unbound.
  ASSERT_FALSE(bindings->empty());
  std::set<std::string> commands;
  for (std::string_view name : program_commands().names()) {
    commands.insert(std::string(name));
  }
  // Both directions are gathered before asserting, so one run names every mismatch at once.
  std::string unbound;
  for (const std::string& command : commands) {
    if (!bindings->contains(command)) {
      unbound += " " + command;
    }
  }
  std::string unknown;
  for (const auto& [command, binding] : *bindings) {
    if (!commands.contains(command)) {
      unknown += " " + command + " (" + binding + ")";
    }
  }
  EXPECT_EQ(unbound, "") << "commands no binding of web/src/shared/ipc.js sends";
  EXPECT_EQ(unknown, "") << "commands of bindings that the program does not know";
}

}  // namespace
}  // namespace vantrel
