/*
 * Tests loading and saving AppSettings through the get_settings and save_settings commands and the
 * functions behind them, each case inside a TemporaryProfile whose config folder holds
 * settings.json. Loading writes the defaults when no file exists. On a file it can't read, loading
 * fails with a message starting with '!' and leaves the file as it is, and it migrates only the
 * exact retired address. Saving checks its argument before writing, keeps an unreadable old file
 * aside under a numbered name, and leaves the folder unchanged when the write fails. LaterSettings
 * reads today's files the way a later version would.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cctype>
#include <csignal>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>

#include "json/json_reader.h"
#include "json/record_json.h"
#include "temporary_profile.h"

namespace vantrel {
namespace {

using testing::answer;
using testing::read_file;
using testing::TemporaryProfile;
using testing::write_file;

// The file that the first load writes, byte for byte: two-space indent, one member per line, and
// no line feed after the closing brace.
const std::string defaults_file =
    "{\n"
    "  \"save_folder\": null,\n"
    "  \"auto_copy_clipboard\": true,\n"
    "  \"start_on_login\": false,\n"
    "  \"show_toolbar_on_start\": true,\n"
    "  \"hotkeys\": {\n"
    "    \"region\": \"Ctrl+Shift+S\",\n"
    "    \"fullscreen\": \"Ctrl+Shift+F\",\n"
    "    \"active_window\": \"Ctrl+Shift+W\"\n"
    "  },\n"
    "  \"vantrel_url\": \"" +
    std::string(default_base_url) +
    "\"\n"
    "}";

// The same settings in the compact JSON that the commands reply with.
const std::string defaults_compact =
    R"({"save_folder":null,"auto_copy_clipboard":true,"start_on_login":false,)"
    R"("show_toolbar_on_start":true,"hotkeys":{"region":"Ctrl+Shift+S","fullscreen":)"
    R"("Ctrl+Shift+F","active_window":"Ctrl+Shift+W"},"vantrel_url":")" +
    std::string(default_base_url) + "\"}";

// The text with the line that holds `line` replaced, or removed by an empty replacement.
std::string replace_line(std::string text, std::string_view line, std::string_view replacement) {
  // If the matched text is on the first line, rfind gives npos, and npos + 1 wraps to 0, the start
  // of the text.
  const std::size_t at = text.rfind('\n', text.find(line)) + 1;
  const std::size_t end = text.find('\n', at);
  // The line's own line feed is removed too, so a replacement has to end in one. On the last line,
  // find gives npos, so end + 1 is 0 and the count wraps, replacing to the end of the text.
  text.replace(at, end + 1 - at, replacement);
  return text;
}

// For example, defaults_with("\"start_on_login\"", "") drops the line   "start_on_login": false,
// together with its line feed.
std::string defaults_with(std::string_view line, std::string_view replacement) {
  return replace_line(defaults_file, line, replacement);
}

// The defaults with white space after them, `size` bytes in all: still one valid
// settings file.
std::string defaults_padded_to(std::size_t size) {
  // size must be at least the length of the defaults, or the subtraction wraps around.
  return defaults_file + std::string(size - defaults_file.size(), ' ');
}

constexpr std::size_t mib = std::size_t{1} << 20;

// What loading gives, in the compact form, or "!" and the error: a case whose load
// fails fails on its own, and the cases after it still run.
std::string loaded() {
  // to_json_text gives the compact form, so a successful load compares directly with
  // defaults_compact.
  auto settings = load_settings();
  return settings ? to_json_text(*settings) : "!" + settings.error();
}

std::string file_text(const AppSettings& settings) {
  auto text = settings_file_text(settings);
  return text ? *text : "!" + text.error();
}

// The reader says where it stopped; a case about something else names no place, as
// the lines of a file move with every setting added.
constexpr std::string_view somewhere = " at line L column C";

std::string with_place_unnamed(const std::string& error) {
  // Only a place at the very end of the message is replaced, so a message naming a place anywhere
  // else still differs.
  static const std::regex place(R"( at line \d+ column \d+$)");
  return std::regex_replace(error, place, std::string(somewhere));
}

std::string upper_case(std::string text) {
  for (char& c : text) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return text;
}

// Reads once through the command and once through load_settings. The second read must find the
// written file and must neither rewrite it nor add anything beside it.
TEST(Settings, FirstLoadWritesTheDefaultsFile) {
  TemporaryProfile profile;
  EXPECT_EQ(answer("get_settings", "{}"), defaults_compact);
  EXPECT_EQ(read_file(profile.config / "settings.json"), defaults_file);
  EXPECT_FALSE(std::filesystem::exists(profile.data)) << "made only when asked for";
  // Loading again reads the file and leaves it be.
  EXPECT_EQ(loaded(), defaults_compact);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(profile.config), {}), 1);
}

TEST(Settings, UnreadableFilesFailAndStayAsTheyAre) {
  struct FileCase {
    const char* name;
    std::string content;
    const char* error;
  };
  const FileCase cases[] = {
      {"start_on_login missing", defaults_with("\"start_on_login\"", ""),
       "Failed to parse settings: missing field `start_on_login` at line L column C"},
      {"first missing in key order",
       R"({"save_folder":null,"start_on_login":false,"show_toolbar_on_start":true,"hotkeys":{"region":"a","fullscreen":"b","active_window":"c"}})",
       "Failed to parse settings: missing field `auto_copy_clipboard` at line L column C"},
      {"active_window missing from hotkeys",
       replace_line(defaults_with("\"fullscreen\"", "    \"fullscreen\": \"Ctrl+Shift+F\"\n"),
                    "\"active_window\"", ""),
       "Failed to parse settings: missing field `active_window` at line L column C"},
      {"key given twice",
       defaults_with("\"start_on_login\"",
                     "  \"start_on_login\": false,\n  \"start_on_login\": true,\n"),
       "Failed to parse settings: duplicate field `start_on_login` at line L column C"},
      {"wrong type",
       defaults_with("\"show_toolbar_on_start\"", "  \"show_toolbar_on_start\": 1,\n"),
       "Failed to parse settings: invalid type: integer `1`, expected a boolean at line L column "
       "C"},
      {"hotkeys not an object", "{\"auto_copy_clipboard\":true,\n\"hotkeys\": \"none\"}",
       "Failed to parse settings: invalid type: a string, expected struct HotkeySettings at line 2 "
       "column 17"},
      {"empty file", "", "Failed to parse settings: EOF while parsing a value at line 1 column 0"},
      {"byte-order mark", "\xEF\xBB\xBF" + defaults_file,
       "Failed to parse settings: invalid value at line 1 column 0"},
      {"null", "null",
       "Failed to parse settings: invalid type: null, expected struct AppSettings at line 1 column "
       "4"},
      {"text after the object", defaults_file + "\n{}",
       "Failed to parse settings: trailing characters at line L column C"},
      {"not UTF-8", defaults_with("\"save_folder\"", "  \"save_folder\": \"\xff\",\n"),
       "Failed to read settings: stream did not contain valid UTF-8"},
      {"larger than 1 MiB", defaults_padded_to(mib + 1),
       "Failed to read settings: file is larger than 1 MiB"},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryProfile profile;
    write_file(profile.config / "settings.json", c.content);
    const std::string error = answer("get_settings", "{}");
    // An expected message that ends in the placeholder is compared with the actual message after
    // its place is replaced; any other message is compared as it is.
    const bool placed = !std::string_view(c.error).ends_with(somewhere);
    EXPECT_EQ(placed ? error : with_place_unnamed(error), std::string("!") + c.error);
    // Every failing load must leave the file's bytes as they were.
    EXPECT_EQ(read_file(profile.config / "settings.json"), c.content);
  }
}

// Peak resident size of the process, which Linux reports in KiB; being a peak, it grows only when
// the process reaches a new high.
long peak_memory_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Every page load and every sync pass reads the file: a huge one is refused by its
// size alone, neither read nor parsed, while one of 1 MiB is still read.
TEST(Settings, AFileLargerThan1MiBIsRefusedUnread) {
  TemporaryProfile profile;
  const std::filesystem::path file = profile.config / "settings.json";
  write_file(file, defaults_file);
  std::filesystem::resize_file(file, 100 * mib);  // the rest reads as NUL bytes
  const long before = peak_memory_kib();
  EXPECT_EQ(answer("get_settings", "{}"), "!Failed to read settings: file is larger than 1 MiB");
  // Reading the 100 MiB file into memory would raise the peak by about 100 MiB, far beyond this 50
  // MiB allowance.
  EXPECT_LT(peak_memory_kib() - before, 50 * 1024) << "KiB taken to refuse it";
  // The refused file keeps its full size, so nothing truncated or replaced it.
  EXPECT_EQ(std::filesystem::file_size(file), 100 * mib);

  // Exactly 1 MiB, the defaults followed by spaces, is still read and parsed.
  write_file(file, defaults_padded_to(mib));
  EXPECT_EQ(answer("get_settings", "{}"), defaults_compact);
}

TEST(Settings, AFileThatCannotBeLookedAtIsNeverReplaced) {
  struct EntryCase {
    const char* name;
    std::function<void(const std::filesystem::path& file)> arrange;
    const char* error;
  };
  // The link's target is its own file name, resolved inside the config folder, so following it
  // loops.
  const EntryCase cases[] = {
      {"a folder in its place", [](auto& file) { std::filesystem::create_directories(file); },
       "Failed to read settings: Is a directory"},
      {"a link that leads to itself",
       [](auto& file) { std::filesystem::create_symlink(file.filename(), file); },
       "Failed to read settings: Too many levels of symbolic links"},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryProfile profile;
    std::filesystem::create_directories(profile.config);
    const auto file = profile.config / "settings.json";
    c.arrange(file);
    // symlink_status looks at the entry itself without following a link, so the check sees whether
    // the folder or link is still in place rather than replaced by a new file.
    const auto kind = std::filesystem::symlink_status(file).type();
    EXPECT_EQ(answer("get_settings", "{}"), std::string("!") + c.error);
    EXPECT_EQ(std::filesystem::symlink_status(file).type(), kind);
  }
}

TEST(Settings, RetiredAddressIsMigratedOnLoad) {
  // The file has an unknown member, no save_folder, and the retired address.
  const std::string retired_file =
      "{\"auto_copy_clipboard\": false, \"start_on_login\": true, \"show_toolbar_on_start\": "
      "false, \"extra\": [1], \"hotkeys\": {\"region\": \"A\", \"fullscreen\": \"B\", "
      "\"active_window\": \"C\"}, \"vantrel_url\": \"" +
      std::string(retired_base_url) + "\"}";
  // The file's settings with the default address in place of the retired one.
  const AppSettings migrated{
      .save_folder = std::nullopt,
      .auto_copy_clipboard = false,
      .start_on_login = true,
      .show_toolbar_on_start = false,
      .hotkeys = {.region = "A", .fullscreen = "B", .active_window = "C"},
      .vantrel_url = std::string(default_base_url),
  };
  {
    TemporaryProfile profile;
    write_file(profile.config / "settings.json", retired_file);
    // The address is replaced and the file is written back in the formatted form, with save_folder
    // null and without the unknown member.
    EXPECT_EQ(loaded(), to_json_text(migrated));
    EXPECT_EQ(read_file(profile.config / "settings.json"), file_text(migrated));
  }
  // Only the exact text is migrated: with a trailing slash or in upper case, the address loads as
  // written and the file stays untouched.
  for (const std::string& other :
       {std::string(retired_base_url) + "/", upper_case(std::string(retired_base_url))}) {
    SCOPED_TRACE(other);
    TemporaryProfile profile;
    std::string file = retired_file;
    file.replace(file.find(retired_base_url), retired_base_url.size(), other);
    write_file(profile.config / "settings.json", file);
    AppSettings unchanged = migrated;
    unchanged.vantrel_url = other;
    EXPECT_EQ(loaded(), to_json_text(unchanged));
    EXPECT_EQ(read_file(profile.config / "settings.json"), file);
  }
}

// An address the pages may not send the token to is refused on Save; in the file it
// leaves the other settings readable, and the pages refuse it where they would use it.
TEST(Settings, AnAddressThePagesCannotUseIsRefusedOnSaveAndLoadsFromTheFile) {
  struct AddressCase {
    const char* url;
    bool saved;
  };
  // Three addresses the save accepts, including the empty one, and four it refuses: plain http to
  // a host that isn't local, leading white space, a user and password in the address, and no
  // scheme.
  const AddressCase cases[] = {
      {"https://vantrel.example", true},
      {"http://127.0.0.1:43117", true},
      {"", true},
      {"http://vantrel.example", false},
      {"\thttp://vantrel.example", false},
      {"https://user:pw@vantrel.example", false},
      {"vantrel.example", false},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(c.url);
    TemporaryProfile profile;
    AppSettings settings;
    settings.start_on_login = true;
    settings.vantrel_url = c.url;
    const std::string saved =
        answer("save_settings", "{\"settings\":" + to_json_text(settings) + "}");
    // An accepted save replies with JSON null; a refused one must not create the file.
    EXPECT_EQ(saved == "null", c.saved) << saved;
    EXPECT_EQ(std::filesystem::exists(profile.config / "settings.json"), c.saved);
    // Writing the same settings straight into the file skips the save's check, and loading must
    // then return them unchanged, refused address included.
    write_file(profile.config / "settings.json", file_text(settings));
    EXPECT_EQ(loaded(), to_json_text(settings));
  }
}

TEST(Settings, SavedValuesComeBackUnchanged) {
  TemporaryProfile profile;
  // A non-ASCII folder name, a line feed, a lone space, and a quote, backslash and slash, together
  // with an empty address.
  const std::string saved =
      R"({"save_folder":"/home/zoë/Bilder","auto_copy_clipboard":false,"start_on_login":true,)"
      R"("show_toolbar_on_start":false,"hotkeys":{"region":"a\nb","fullscreen":" ","active_window":"\"\\/"},)"
      R"("vantrel_url":""})";
  EXPECT_EQ(answer("save_settings", R"({"settings":)" + saved + "}"), "null");
  // get_settings must give back the same compact bytes that were saved.
  EXPECT_EQ(answer("get_settings", "{}"), saved);
  const std::string file = read_file(profile.config / "settings.json");
  // In the file, the line feed is written as \n, the quote and backslash are escaped, and the
  // slash is left as it is. active_window is the last hotkey, so its line ends without a comma.
  EXPECT_NE(file.find("\"save_folder\": \"/home/zoë/Bilder\","), std::string::npos) << file;
  EXPECT_NE(file.find("\"region\": \"a\\nb\","), std::string::npos) << file;
  EXPECT_NE(file.find("\"active_window\": \"\\\"\\\\/\"\n"), std::string::npos) << file;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(profile.config), {}), 1)
      << "no temporary file is left behind";
}

TEST(Settings, ExtraKeysAndAbsentFolderLoadAndGoOnTheNextSave) {
  TemporaryProfile profile;
  // An unknown theme member takes the place of the save_folder line, so save_folder is absent and
  // the unknown member must be skipped.
  const std::string file = defaults_with("\"save_folder\"", "  \"theme\": {\"dark\": true},\n");
  write_file(profile.config / "settings.json", file);
  auto settings = load_settings();
  ASSERT_TRUE(settings) << settings.error();
  // The absent save_folder reads as null, which gives exactly the defaults.
  EXPECT_EQ(to_json_text(*settings), defaults_compact);
  EXPECT_EQ(read_file(profile.config / "settings.json"), file) << "loading does not rewrite";
  ASSERT_TRUE(save_settings(*settings));
  // Saving writes the formatted defaults, so the unknown member is dropped and the save_folder
  // line is back.
  EXPECT_EQ(read_file(profile.config / "settings.json"), defaults_file);
}

// The settings as a later version holds them: a setting added since, of each type the
// reader reads, beside every one of today's.
struct LaterSettings : AppSettings {
  // Defaults to true, so a file without this member reads as true, while the other three later
  // members read as null.
  std::optional<bool> later_switch = true;
  std::optional<std::uint32_t> later_count;
  std::optional<std::string> later_text;
  std::optional<HotkeySettings> later_keys;
};

template <typename Value>
constexpr Field<LaterSettings, Value> as_later(const Field<AppSettings, Value>& field) {
  // A pointer to a member of AppSettings converts to a pointer to the same member of the derived
  // LaterSettings, which lets today's fields be reused for the later type.
  return {field.name, field.member};
}

}  // namespace

template <>
struct RecordFields<LaterSettings> {
  static constexpr std::string_view expecting = "struct AppSettings";
  static constexpr bool reads_arrays = false;
  // Today's fields, converted, followed by one new field of each kind the reader reads: bool, u32,
  // string and a nested HotkeySettings record.
  static constexpr std::tuple fields =
      std::tuple_cat(std::apply([](const auto&... field) { return std::tuple{as_later(field)...}; },
                                RecordFields<AppSettings>::fields),
                     std::tuple{
                         Field{"later_switch", &LaterSettings::later_switch},
                         Field{"later_count", &LaterSettings::later_count},
                         Field{"later_text", &LaterSettings::later_text},
                         Field{"later_keys", &LaterSettings::later_keys},
                     });
};

namespace {

// The later version's reading of a settings text, in the compact form, or "!" and the
// reader's message.
std::string read_later(std::string_view text) {
  // Default-constructed, so later_switch starts as true before reading.
  LaterSettings settings;
  JsonReader reader(text);
  auto read = read_record(reader, settings);
  // On failure, only the message is returned; the cases show that it carries no line and column.
  return read ? record_json(settings).dump() : "!" + read.error().message;
}

// A settings.json written before a setting was added lacks it: the setting is
// optional, and reads as its default.
TEST(Settings, AFileWrittenBeforeASettingWasAddedLoads) {
  TemporaryProfile profile;
  AppSettings today;
  today.save_folder = "/home/me/shots";
  today.start_on_login = true;
  ASSERT_EQ(answer("save_settings", "{\"settings\":" + to_json_text(today) + "}"), "null");
  const std::string file = read_file(profile.config / "settings.json");
  // The compact text without its braces, so later members can be appended after a comma inside the
  // same object.
  const std::string today_members = to_json_text(today).substr(1, to_json_text(today).size() - 2);
  const auto with = [&](std::string_view members) {
    return "{" + today_members + "," + std::string(members) + "}";
  };
  // A file written by today's save lacks every later member: the switch keeps its default true and
  // the rest read as null.
  EXPECT_EQ(read_later(file),
            with(R"("later_switch":true,"later_count":null,"later_text":null,"later_keys":null)"));

  struct LaterCase {
    const char* members;
    std::string read;
  };
  // Present values and explicit nulls are both read, and an explicit null for later_switch gives
  // null rather than the default true. Each wrong type, and a malformed literal, fails the whole
  // read with a message naming what was expected.
  const LaterCase cases[] = {
      {R"("later_switch":false,"later_count":7,"later_text":"t",)"
       R"("later_keys":{"region":"a","fullscreen":"b","active_window":"c"})",
       with(R"("later_switch":false,"later_count":7,"later_text":"t",)"
            R"("later_keys":{"region":"a","fullscreen":"b","active_window":"c"})")},
      {R"("later_switch":null,"later_count":null,"later_text":null,"later_keys":null)",
       with(R"("later_switch":null,"later_count":null,"later_text":null,"later_keys":null)")},
      {R"("later_switch":1)", "!invalid type: integer `1`, expected a boolean"},
      {R"("later_count":"7")", "!invalid type: a string, expected u32"},
      {R"("later_text":false)", "!invalid type: boolean `false`, expected a string"},
      {R"("later_keys":[])", "!invalid type: an array, expected struct HotkeySettings"},
      {R"("later_switch":nul)", "!invalid literal"},
  };
  for (const LaterCase& c : cases) {
    SCOPED_TRACE(c.members);
    EXPECT_EQ(read_later(with(c.members)), c.read);
  }
}

TEST(Settings, SaveKeepsAFileThatCouldNotBeReadBesideTheNewOne) {
  const std::string broken =
      R"({"save_folder":"/home/me/shots","vantrel_url":"https://mine.example", broken)";
  // Every case saves the default settings, so after each one settings.json must hold the defaults
  // file.
  const std::string saved = "{\"settings\":" + to_json_text(AppSettings{}) + "}";
  struct KeepCase {
    const char* name;
    std::vector<std::string> kept_before;  // settings.json.unreadable, then .1, ...
    std::string file;                      // none: no file
    const char* reply;
    std::vector<std::string> kept_after;
  };
  // Text that isn't JSON, bytes that aren't UTF-8 and files over 1 MiB all count as unreadable and
  // are kept. A readable file with an unknown member, or no file at all, keeps nothing, and the
  // reply is null.
  const KeepCase cases[] = {
      {"not JSON", {}, broken, "settings.json.unreadable", {broken}},
      {"not UTF-8", {}, "\xff", "settings.json.unreadable", {"\xff"}},
      {"larger than 1 MiB",
       {},
       defaults_padded_to(mib + 1),
       "settings.json.unreadable",
       {defaults_padded_to(mib + 1)}},
      {"an older copy keeps its",
       {"first"},
       broken,
       "settings.json.unreadable.1",
       {"first", broken}},
      {"older copies keep theirs",
       {"first", "second"},
       broken,
       "settings.json.unreadable.2",
       {"first", "second", broken}},
      {"readable", {}, defaults_with("\"save_folder\"", "  \"theme\": 1,\n"), nullptr, {}},
      {"none", {}, "", nullptr, {}},
  };
  for (const KeepCase& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryProfile profile;
    // Number 0 is settings.json.unreadable itself; numbers from 1 up append .1, .2 and so on.
    const auto kept = [&](std::size_t number) {
      return profile.config / ("settings.json.unreadable" +
                               (number == 0 ? std::string() : "." + std::to_string(number)));
    };
    for (std::size_t number = 0; number < c.kept_before.size(); ++number) {
      write_file(kept(number), c.kept_before[number]);
    }
    // An empty file text means the case writes no settings.json at all.
    if (!c.file.empty()) {
      write_file(profile.config / "settings.json", c.file);
    }
    // The reply is the kept copy's path as a JSON string, using the first free name after any
    // older copies, or null when nothing was kept.
    const std::string expected =
        c.reply ? to_json_text((profile.config / c.reply).string()) : std::string("null");
    EXPECT_EQ(answer("save_settings", saved), expected);
    EXPECT_EQ(read_file(profile.config / "settings.json"), defaults_file);
    for (std::size_t number = 0; number < c.kept_after.size(); ++number) {
      EXPECT_EQ(read_file(kept(number)), c.kept_after[number]) << number;
    }
    // The next number must not exist, so exactly the expected copies were made.
    EXPECT_FALSE(std::filesystem::exists(kept(c.kept_after.size())));
    // After the save, the new file loads as the defaults.
    EXPECT_EQ(loaded(), defaults_compact);
  }
}

TEST(Settings, RefusedArgumentWritesNothing) {
  struct ArgumentCase {
    const char* settings;
    const char* error;
  };
  // The argument is checked in full before anything is written. The cases are a missing hotkeys
  // member, a wrong type, null, and plain http to a host that merely begins with 127.0.0.1.
  const ArgumentCase cases[] = {
      {R"({"auto_copy_clipboard":true,"start_on_login":false,"show_toolbar_on_start":true,"vantrel_url":""})",
       "missing field `hotkeys`"},
      {R"({"save_folder":3})", "invalid type: integer `3`, expected a string"},
      {"null", "invalid type: null, expected struct AppSettings"},
      {R"({"auto_copy_clipboard":true,"start_on_login":false,"show_toolbar_on_start":true,)"
       R"("hotkeys":{"region":"a","fullscreen":"b","active_window":"c"},)"
       R"("vantrel_url":"HTTP://127.0.0.1.vantrel.example:8080"})",
       "invalid value for `vantrel_url`: The web service address "
       "\"HTTP://127.0.0.1.vantrel.example:8080\" would carry the token unencrypted: use https "
       "(plain http only to localhost, 127.x.x.x or [::1])"},
  };
  for (const ArgumentCase& c : cases) {
    SCOPED_TRACE(c.settings);
    TemporaryProfile profile;
    EXPECT_EQ(answer("save_settings", std::string(R"({"settings":)") + c.settings + "}"),
              std::string("!invalid args `settings` for command `save_settings`: ") + c.error);
    // Each refusal must leave the config folder without settings.json.
    EXPECT_FALSE(std::filesystem::exists(profile.config / "settings.json"));
  }
}

// A save that cannot write leaves the folder as it was: the old file, no temporary
// file and no kept copy of it.
TEST(Settings, ASaveThatCannotWriteLeavesEverythingAsItWas) {
  const std::string broken = R"({"save_folder":"/home/me/shots", broken)";
  struct FailCase {
    const char* name;
    std::function<void(const TemporaryProfile&)> arrange;
    rlim_t file_size_limit;
    const char* error;
  };
  // In one case the target can't be opened. In the other, the unreadable old file would be kept
  // aside, but the new file doesn't fit in 64 bytes, so neither a kept copy nor a new file may
  // remain.
  const FailCase cases[] = {
      {"a folder in its place",
       [](const TemporaryProfile& profile) {
         std::filesystem::create_directories(profile.config / "settings.json");
       },
       RLIM_INFINITY, "Failed to write settings: Is a directory"},
      {"an unreadable file and too little room for the new one",
       [&broken](const TemporaryProfile& profile) {
         write_file(profile.config / "settings.json", broken);
       },
       64, "Failed to write settings: File too large"},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryProfile profile;
    c.arrange(profile);
    // The content is compared afterwards only when the entry is a regular file; the folder case
    // has no content to compare.
    const bool was_file = std::filesystem::is_regular_file(profile.config / "settings.json");
    rlimit unlimited{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    // Past the limit a write fails with EFBIG, instead of the signal ending the process.
    const auto on_limit = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = unlimited;
    limited.rlim_cur = c.file_size_limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    auto saved = save_settings(AppSettings{});
    // The limit and the signal handler are restored before the assertions, because a failed ASSERT
    // returns at once and would leave them in place for later tests.
    setrlimit(RLIMIT_FSIZE, &unlimited);
    std::signal(SIGXFSZ, on_limit);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), c.error);
    // A single entry in the folder: the old file or folder, with no temporary file and no
    // settings.json.unreadable.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(profile.config), {}), 1);
    if (was_file) {
      EXPECT_EQ(read_file(profile.config / "settings.json"), broken);
    }
  }
}

}  // namespace
}  // namespace vantrel
