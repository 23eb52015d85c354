/*
 * Checks how capture records are read from command arguments and written back as JSON. The reader
 * takes a record either as an object keyed by member name or as an array of exactly eight values
 * in field order. Its error text is compared word for word. The writer must emit every member in a
 * fixed field order, with absent ones as null. One test runs the reader through the
 * add_capture_record command of a temporary profile and reads the stored record back with
 * get_capture.
 */
#include "library/records.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "library/history.h"
#include "temporary_profile.h"

namespace vantrel {
namespace {

// A record with all eight members in field order. The command test parses and edits it, so its
// member order is also the order get_capture is expected to answer in.
constexpr const char* full_object =
    R"({"id":"a","filepath":"/p/a.png","thumbnail_path":"/t.png","width":640,"height":480,)"
    R"("created_at":"2026-12-14 18:00:00","uploaded_media_id":"m1","annotations_json":"[]"})";

// One reader input, named for SCOPED_TRACE so that a failing case shows which one it was.
struct ReaderCase {
  const char* name;
  const char* json;
  // The record as its JSON form, or "!" followed by the reader's exact message.
  const char* expected;
};

// The table fixes the reader's rules. Unknown members are skipped, even nested ones. Missing
// optional text becomes null. The first missing required member in field order is the one
// reported. Names are case-sensitive. Width must be a whole number from 0 to 4294967295. A
// repeated member is refused. The array form must hold exactly eight items.
TEST(CaptureRecordReader, ObjectAndArrayForms) {
  const ReaderCase cases[] = {
      {"all eight members", full_object,
       R"({"id":"a","filepath":"/p/a.png","thumbnail_path":"/t.png","width":640,"height":480,)"
       R"("created_at":"2026-12-14 18:00:00","uploaded_media_id":"m1","annotations_json":"[]"})"},
      {"optional members absent",
       R"({"id":"a","filepath":"f","width":1,"height":2,"created_at":"c"})",
       R"({"id":"a","filepath":"f","thumbnail_path":null,"width":1,"height":2,"created_at":"c",)"
       R"("uploaded_media_id":null,"annotations_json":null})"},
      {"extra member skipped",
       R"({"source":{"x":[1,2]},"id":"a","filepath":"f","width":1,"height":2,"created_at":"c"})",
       R"({"id":"a","filepath":"f","thumbnail_path":null,"width":1,"height":2,"created_at":"c",)"
       R"("uploaded_media_id":null,"annotations_json":null})"},
      {"created_at missing", R"({"id":"a","filepath":"f","width":1,"height":2})",
       "!missing field `created_at`"},
      {"first missing in field order", R"({"width":1,"height":2})", "!missing field `id`"},
      {"member names are case-sensitive",
       R"({"id":"a","filepath":"f","Width":1,"height":2,"created_at":"c"})",
       "!missing field `width`"},
      {"width -1", R"({"id":"a","filepath":"f","width":-1,"height":2,"created_at":"c"})",
       "!invalid value: integer `-1`, expected u32"},
      {"width 1.5", R"({"id":"a","filepath":"f","width":1.5,"height":2,"created_at":"c"})",
       "!invalid type: floating point `1.5`, expected u32"},
      {"width 2^32", R"({"id":"a","filepath":"f","width":4294967296,"height":2,"created_at":"c"})",
       "!invalid value: integer `4294967296`, expected u32"},
      {"width 2^32-1",
       R"({"id":"a","filepath":"f","width":4294967295,"height":2,"created_at":"c"})",
       R"({"id":"a","filepath":"f","thumbnail_path":null,"width":4294967295,"height":2,)"
       R"("created_at":"c","uploaded_media_id":null,"annotations_json":null})"},
      {"text field given a number",
       R"({"id":7,"filepath":"f","width":1,"height":2,"created_at":"c"})",
       "!invalid type: integer `7`, expected a string"},
      {"required text given null",
       R"({"id":"a","filepath":null,"width":1,"height":2,"created_at":"c"})",
       "!invalid type: null, expected a string"},
      {"member given twice",
       R"({"id":"a","id":"b","filepath":"f","width":1,"height":2,"created_at":"c"})",
       "!duplicate field `id`"},
      {"array of eight", R"(["a","f",null,1,2,"c",null,null])",
       R"({"id":"a","filepath":"f","thumbnail_path":null,"width":1,"height":2,"created_at":"c",)"
       R"("uploaded_media_id":null,"annotations_json":null})"},
      {"array of seven", R"(["a","f",null,1,2,"c",null])",
       "!invalid length 7, expected struct CaptureRecord with 8 elements"},
      {"array of nine", R"(["a","f",null,1,2,"c",null,null,"x"])",
       "!invalid length 9, expected fewer elements in array"},
      {"null", "null", "!invalid type: null, expected struct CaptureRecord"},
      {"a string", R"("record")", "!invalid type: a string, expected struct CaptureRecord"},
      {"a number", "12", "!invalid type: integer `12`, expected struct CaptureRecord"},
  };
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = read_record_arg(c.json);
    const std::string expected = c.expected;
    // A leading "!" marks a case that must fail, and substr(1) strips it to leave the reader's
    // message.
    if (expected.starts_with("!")) {
      ASSERT_FALSE(record) << to_json_text(*record);
      EXPECT_EQ(record.error(), expected.substr(1));
    } else {
      ASSERT_TRUE(record) << record.error();
      EXPECT_EQ(to_json_text(*record), expected);
    }
  }
}

TEST(CaptureRecordReader, RefusedRecordIsAnArgumentErrorAndWritesNothing) {
  testing::TemporaryProfile profile;
  // A refused record answers with "!" and names the argument and the command ahead of the reader's
  // own message.
  EXPECT_EQ(testing::answer("add_capture_record",
                            R"({"record":{"id":"a","filepath":"f","width":1,"height":2}})"),
            "!invalid args `record` for command `add_capture_record`: missing field `created_at`");
  // A file of the captures folder, which any page may record.
  auto record = nlohmann::ordered_json::parse(full_object);
  // Only filepath changes, so apart from that path the stored record must equal full_object.
  record["filepath"] = (profile.captures / "a.png").string();
  EXPECT_EQ(
      testing::answer("add_capture_record", nlohmann::ordered_json{{"record", record}}.dump()),
      "null");
  // ordered_json keeps members in insertion order, so dump() gives the same layout, member for
  // member, that get_capture is expected to answer with.
  EXPECT_EQ(testing::answer("get_capture", R"({"id":"a"})"), record.dump());
}

TEST(RecordJson, EveryMemberPresentInFieldOrder) {
  // Aggregate order follows the JSON order. The values check escaping of a quote, a backslash and
  // a newline, and that an empty created_at stays "" rather than becoming null.
  const CaptureRecord bare{"id\"1", "C:\\x\n", std::nullopt, 3, 4, "", std::nullopt, std::nullopt};
  EXPECT_EQ(to_json_text(bare),
            R"({"id":"id\"1","filepath":"C:\\x\n","thumbnail_path":null,"width":3,"height":4,)"
            R"("created_at":"","uploaded_media_id":null,"annotations_json":null})");

  // A CaptureWithSync writes its record's eight members first, then sync_status and sync_error at
  // the same level. Non-ASCII text such as é is written as it is, not escaped.
  const CaptureWithSync synced{
      {"a", "/é", std::nullopt, 1, 2, "t", "m", "[{\"id\":1}]"}, "failed", "HTTP 500"};
  EXPECT_EQ(to_json_text(synced),
            R"({"id":"a","filepath":"/é","thumbnail_path":null,"width":1,"height":2,)"
            R"("created_at":"t","uploaded_media_id":"m","annotations_json":"[{\"id\":1}]",)"
            R"("sync_status":"failed","sync_error":"HTTP 500"})");

  const PendingUpload upload{
      "a", "/f.png", "f.png", "pending", 0, std::nullopt, "2026-12-14 18:00:00"};
  EXPECT_EQ(to_json_text(upload),
            R"({"id":"a","filepath":"/f.png","filename":"f.png","status":"pending",)"
            R"("attempts":0,"last_error":null,"created_at":"2026-12-14 18:00:00"})");
  // An empty list is written as an empty array, not as null.
  EXPECT_EQ(to_json_text(std::vector<CaptureRecord>{}), "[]");
}

}  // namespace
}  // namespace vantrel
