/*
 * Checks how byte buffers carried beside a JSON text are tied to places in it. with_bytes_inline
 * writes each buffer as an array of numbers at its path, and check_places must accept exactly the
 * same parts. parse_bridge_request reads a request's "bytes" list and matches it against the
 * buffers sent. command_arguments keeps the buffers of a whole top-level value raw and writes the
 * rest inline. carried and carried_ok_reply turn a reply into JSON plus its bytes list.
 */
#include "shell_core/carried_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "shell_core/bridge_protocol.h"

namespace vantrel {
namespace {

BytePart part(BytePath at, Bytes bytes) {
  // BytePart holds its bytes behind a shared pointer.
  return BytePart{std::move(at), std::make_shared<Bytes>(std::move(bytes))};
}

TEST(CarriedBytes, WrittenInPlaceForAReaderOfText) {
  struct Case {
    const char* json;
    std::vector<BytePart> parts;
    const char* written;  // or "!" and the refusal
  };
  // A place must be a null that exists, and each place can be taken only once. An array index
  // given as the string "0" does not address an element. Parts may come in any order, an empty
  // path replaces the root, and text that is not JSON refuses the first part.
  const Case cases[] = {
      {R"({"a":1})", {}, R"({"a":1})"},
      {"null", {part({}, {1, 2, 255})}, "[1,2,255]"},
      {"[null,null]", {part({1uz}, {}), part({0uz}, {9})}, "[[9],[]]"},
      {R"({"z":"é\n","bytes":null,"list":[5,{"deep":null}]})",
       {part({"bytes"}, {0}), part({"list", 1uz, "deep"}, {7, 7})},
       R"({"z":"é\n","bytes":[0],"list":[5,{"deep":[7,7]}]})"},
      {R"({"bytes":5})", {part({"bytes"}, {1})}, R"(!byte value 0 has no place at ["bytes"])"},
      {R"({"a":null})", {part({"b"}, {1})}, R"(!byte value 0 has no place at ["b"])"},
      {"[null]", {part({1uz}, {1})}, "!byte value 0 has no place at [1]"},
      {R"({"a":null})",
       {part({"a"}, {1}), part({"a"}, {2})},
       R"(!byte value 1 has no place at ["a"])"},
      {R"({"a":[null]})", {part({"a", "0"}, {1})}, R"(!byte value 0 has no place at ["a","0"])"},
      {"{not json", {part({"a"}, {1})}, R"(!byte value 0 has no place at ["a"])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto written = with_bytes_inline(c.json, c.parts);
    const std::string expected = c.written;
    if (expected.starts_with('!')) {
      ASSERT_FALSE(written) << *written;
      EXPECT_EQ(written.error(), expected.substr(1));
      // check_places gives the same verdict as with_bytes_inline in every case.
      EXPECT_FALSE(check_places(c.json, c.parts));
    } else {
      ASSERT_TRUE(written) << written.error();
      EXPECT_EQ(*written, expected);
      EXPECT_TRUE(check_places(c.json, c.parts));
    }
  }
}

TEST(CarriedBytes, RequestsListTheirBytesAndAreRefusedWhenTheyDoNotMatch) {
  struct Case {
    const char* text;
    std::vector<std::size_t> sizes;  // of the buffers sent
    const char* outcome;             // the paths read, or "!" and the refusal
  };
  // The number of "bytes" entries must equal the number of buffers sent, and each size must match
  // exactly. A path must start with "args" and hold only names and non-negative indexes. With no
  // "bytes" key, no buffers are declared.
  const Case cases[] = {
      {R"({"cmd":"x","args":{"data":null},"bytes":[{"at":["args","data"],"size":3}]})",
       {3},
       R"([{"at":["args","data"],"size":3}])"},
      {R"({"cmd":"x","args":{"images":[null,null]},"bytes":[{"at":["args","images",1],"size":0},)"
       R"({"at":["args","images",0],"size":2}]})",
       {0, 2},
       R"([{"at":["args","images",1],"size":0},{"at":["args","images",0],"size":2}])"},
      {R"({"cmd":"x","args":{}})", {}, "[]"},
      {R"({"cmd":"x","args":{}})", {1}, "!0 byte values declared, 1 sent"},
      {R"({"cmd":"x","bytes":[{"at":["args","a"],"size":1}]})",
       {},
       "!1 byte values declared, 0 sent"},
      {R"({"cmd":"x","bytes":[{"at":["args","a"],"size":10}]})",
       {9},
       "!byte value 0 declared as 10 bytes, 9 sent"},
      {R"({"cmd":"x","bytes":[{"at":["args","a"],"size":10}]})",
       {11},
       "!byte value 0 declared as 10 bytes, 11 sent"},
      {R"({"cmd":"x","bytes":[{"at":["cmd"],"size":1}]})",
       {1},
       R"(!byte value 0: a byte value's path must start with "args")"},
      {R"({"cmd":"x","bytes":[{"at":["args",-1],"size":1}]})",
       {1},
       "!byte value 0: a byte value's path holds names and indexes only"},
      {R"({"cmd":"x","bytes":[{"at":["args"]}]})", {1}, "!byte value 0 is not {at, size}"},
      {R"({"cmd":"x","bytes":{"at":["args"]}})", {1}, "!the byte values' list is not an array"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<Bytes> buffers;
    for (std::size_t size : c.sizes) {
      // Every buffer is filled with 4 so that the loop below can show the parts carry the bytes
      // that were sent.
      buffers.emplace_back(size, std::uint8_t{4});
    }
    auto request = parse_bridge_request(c.text, std::move(buffers));
    const std::string expected = c.outcome;
    if (expected.starts_with('!')) {
      ASSERT_FALSE(request);
      EXPECT_EQ(request.error(), "invalid bridge request: " + expected.substr(1));
      continue;
    }
    ASSERT_TRUE(request) << request.error();
    // parts_json writes the paths back with "args" in front, in the order the request declared
    // them, so index 1 comes before index 0 in the second case.
    EXPECT_EQ(parts_json(request->argument_bytes, "args"), expected);
    for (const BytePart& read : request->argument_bytes) {
      EXPECT_TRUE(std::ranges::all_of(*read.bytes, [](std::uint8_t b) { return b == 4; }));
    }
  }
}

TEST(CarriedBytes, CommandArgumentsTakeWholeValuesRawAndWriteTheRest) {
  struct Case {
    const char* json;
    std::vector<BytePart> parts;
    const char* text;              // the JSON the dispatcher reads
    std::vector<std::string> raw;  // "<key>:<sizes>" with "list" for lists
  };
  // Buffers of a list are given in index order: parts at indexes 2, 0 and 1 of sizes 1, 0 and 2
  // read as "images:list:0,2,1". Raw values leave their nulls in the JSON. A list already holding
  // a value, or a place inside an object, is written inline and leaves raw empty.
  const Case cases[] = {
      {R"({"data":null,"path":"/x"})",
       {part({"data"}, {1, 2})},
       R"({"data":null,"path":"/x"})",
       {"data:2"}},
      {R"({"images":[null,null,null]})",
       {part({"images", 2uz}, {3}), part({"images", 0uz}, {}), part({"images", 1uz}, {1, 1})},
       R"({"images":[null,null,null]})",
       {"images:list:0,2,1"}},
      {R"({"images":[null,[4]]})", {part({"images", 0uz}, {5})}, R"({"images":[[5],[4]]})", {}},
      {R"({"record":{"thumb":null}})",
       {part({"record", "thumb"}, {6})},
       R"({"record":{"thumb":[6]}})",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto arguments = command_arguments(c.json, c.parts);
    ASSERT_TRUE(arguments) << arguments.error();
    EXPECT_EQ(arguments->json, c.text);
    std::vector<std::string> raw;
    for (const auto& [key, value] : arguments->raw) {
      std::string sizes;
      for (const Bytes& buffer : value.buffers) {
        sizes += (sizes.empty() ? "" : ",") + std::to_string(buffer.size());
      }
      raw.push_back(key + (value.list ? ":list:" : ":") + sizes);
    }
    EXPECT_EQ(raw, c.raw);
  }
  // A raw place that is not null is refused in the same way as with_bytes_inline refuses it.
  auto misplaced = command_arguments(R"({"data":[1]})", {part({"data"}, {1})});
  ASSERT_FALSE(misplaced);
  EXPECT_EQ(misplaced.error(), R"(byte value 0 has no place at ["data"])");
}

TEST(CarriedBytes, AnswersCarryTheirBytesBesideTheHeader) {
  // A single buffer leaves null at "ok" and one entry of its size.
  const JsonWithBytes single = carried(CommandReply::of_bytes({1, 2, 3}));
  EXPECT_EQ(carried_ok_reply(single.json, single.parts),
            R"({"ok":null,"bytes":[{"at":["ok"],"size":3}]})");
  const JsonWithBytes list = carried(CommandReply::of_byte_list({{1}, {}}));
  EXPECT_EQ(carried_ok_reply(list.json, list.parts),
            R"({"ok":[null,null],"bytes":[{"at":["ok",0],"size":1},{"at":["ok",1],"size":0}]})");
  // An empty byte list is carried as the JSON [].
  const JsonWithBytes none = carried(CommandReply::of_byte_list({}));
  EXPECT_EQ(none.json, "[]");
  // A reply of plain JSON is carried unchanged.
  EXPECT_EQ(carried(CommandReply("{\"a\":1}")).json, "{\"a\":1}");
}

}  // namespace
}  // namespace vantrel
