// Resolves the capability against the permission catalogues and writes the allowed-
// and denied-command tables as C++ constants, beside the program commands each window
// may call, so the program carries no JSON of its permissions and nothing can change
// them at run time.
//   acl_table <permissions.json> <capability.json> <page-grants.json> <output.cpp>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// The sets sort and remove duplicates, so the generated tables come out in sorted order and a
// command reached through several permissions appears once; the same key can sit in both sets.
struct Resolved {
  std::set<std::string> allow;
  std::set<std::string> deny;
};

// Exits with status 1 so the build step that runs this fails.
[[noreturn]] void fail(const std::string& message) {
  std::cerr << "acl_table: " << message << "\n";
  std::exit(1);
}

json read_json(const char* path) {
  std::ifstream in(path);
  if (!in) {
    fail(std::string("cannot read ") + path);
  }
  // Without exceptions, malformed input gives a discarded value instead of throwing.
  json value = json::parse(in, nullptr, false);
  if (value.is_discarded()) {
    fail(std::string("malformed JSON in ") + path);
  }
  return value;
}

class Resolver {
 public:
  // A later catalogue with the same name replaces an earlier one.
  explicit Resolver(const json& permissions) {
    for (const json& catalogue : permissions.at("catalogues")) {
      catalogues_[catalogue.at("name").get<std::string>()] = catalogue;
    }
  }

  // "core:window:allow-center" names the permission allow-center of core:window.
  void resolve(const std::string& identifier, Resolved& into, int depth = 0) {
    // Depth counts nested default lists and stops a default list that leads back to itself.
    if (depth > 8) {
      fail("permission sets nest too deeply at " + identifier);
    }
    // Splitting at the last colon lets catalogue names contain colons.
    const auto colon = identifier.rfind(':');
    if (colon == std::string::npos) {
      fail("permission without a catalogue: " + identifier);
    }
    const std::string catalogue_name = identifier.substr(0, colon);
    const std::string permission = identifier.substr(colon + 1);
    auto found = catalogues_.find(catalogue_name);
    if (found == catalogues_.end()) {
      fail("unknown catalogue " + catalogue_name);
    }
    const json& catalogue = found->second;

    // A bare name in the default list belongs to this catalogue: in core:window, "allow-center"
    // becomes "core:window:allow-center".
    if (permission == "default") {
      for (const json& item : catalogue.at("default")) {
        const std::string name = item.get<std::string>();
        resolve(name.find(':') == std::string::npos ? catalogue_name + ":" + name : name, into,
                depth + 1);
      }
      return;
    }
    // Named sets are checked before the allow-/deny- form, so a set may take such a name; its
    // allow or deny list may be left out.
    if (catalogue.contains("extra")) {
      for (const json& extra : catalogue.at("extra")) {
        if (extra.at("name") != permission) {
          continue;
        }
        for (const json& command : extra.value("allow", json::array())) {
          into.allow.insert(key_of(catalogue_name, command.get<std::string>()));
        }
        for (const json& command : extra.value("deny", json::array())) {
          into.deny.insert(key_of(catalogue_name, command.get<std::string>()));
        }
        return;
      }
    }
    const bool allow = permission.starts_with("allow-");
    if (!allow && !permission.starts_with("deny-")) {
      fail("unknown permission " + identifier);
    }
    // "allow-set-title" names the command "set_title".
    std::string command = permission.substr(allow ? 6 : 5);
    for (char& c : command) {
      if (c == '-') {
        c = '_';
      }
    }
    bool known = false;
    // The derived command must be listed among the catalogue's commands.
    for (const json& listed : catalogue.at("commands")) {
      known = known || listed == command;
    }
    if (!known) {
      fail("permission " + identifier + " names no command of " + catalogue_name);
    }
    (allow ? into.allow : into.deny).insert(key_of(catalogue_name, command));
  }

 private:
  static std::string key_of(const std::string& catalogue, const std::string& command) {
    // "core:window" with "set_title" gives "plugin:window|set_title"; other catalogue names are
    // kept whole.
    const std::string group = catalogue.starts_with("core:") ? catalogue.substr(5) : catalogue;
    return "plugin:" + group + "|" + command;
  }

  std::map<std::string, json> catalogues_;
};

std::string quoted(const std::string& text) {
  // A JSON dump yields a double-quoted string with backslash escapes, which is written as a C++
  // literal.
  return json(text).dump();
}

// Lowercase letters, digits and underscores, not starting with an underscore: "save_image" passes,
// while "Save", "_x" and "" fail.
bool is_command_name(const std::string& name) {
  if (name.empty() || name.front() == '_') {
    return false;
  }
  for (char c : name) {
    if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
      return false;
    }
  }
  return true;
}

// Each program command with the window patterns that may call it.
std::map<std::string, std::set<std::string>> program_grants(const json& grants) {
  // Sorted by command, with the labels of every entry that grants a command merged into one set.
  std::map<std::string, std::set<std::string>> windows_of;
  for (const json& window : grants.at("windows")) {
    const json& labels = window.at("labels");
    // Empty labels would leave its commands granted to no window.
    if (labels.empty()) {
      fail("a page grant names no windows");
    }
    for (const json& command : window.at("commands")) {
      const std::string name = command.get<std::string>();
      if (!is_command_name(name)) {
        fail("page grant of " + name + ", which is no program command name");
      }
      for (const json& label : labels) {
        if (label.get<std::string>().empty()) {
          fail("a page grant names an empty window label");
        }
        windows_of[name].insert(label.get<std::string>());
      }
    }
  }
  if (windows_of.empty()) {
    fail("the page grants give no window any command");
  }
  return windows_of;
}

// The trailing "" keeps the array non-empty even with no items; the tables read it through
// first(n), which drops it.
std::string string_list(const std::string& name, const std::vector<std::string>& items) {
  std::string text = "constexpr std::string_view " + name + "[] = {";
  for (const std::string& item : items) {
    text += quoted(item) + ", ";
  }
  return text + "\"\"};\n";
}

// Each window's page, the windows its page may open, and what it may do to windows
// other than its own. Every window command named must be one the capability grants.
void write_window_grants(std::ostream& out, const json& grants, const Resolved& resolved) {
  std::size_t index = 0;
  std::string entries;
  for (const json& window : grants.at("windows")) {
    const std::string page = window.at("page").get<std::string>();
    // The page is written as "/" followed by its name, so a slash in it is refused.
    if (page.empty() || page.find('/') != std::string::npos) {
      fail("a page grant names no page of the table: " + page);
    }
    // One number links a window's labels, opens and operates arrays to its entry.
    const std::string id = std::to_string(index++);
    const json& opens = window.at("opens");
    const json& operates = window.at("operates");
    out << string_list("window_labels_" + id, window.at("labels").get<std::vector<std::string>>());
    out << string_list("window_opens_" + id, opens.get<std::vector<std::string>>());
    std::string operations = "constexpr WindowOperationGrant window_operates_" + id + "[] = {";
    std::size_t target_index = 0;
    // `operates` maps a target pattern to commands, and items() walks the keys in the object's
    // sorted order.
    for (const auto& [target, commands] : operates.items()) {
      std::vector<std::string> names;
      for (const json& command : commands) {
        const std::string name = command.get<std::string>();
        // The key matches what key_of makes for core:window, so only window commands the
        // capability allows may be granted here.
        if (!resolved.allow.contains("plugin:window|" + name)) {
          fail("page grant of window operation " + name + ", which the capability does not grant");
        }
        names.push_back(name);
      }
      const std::string list = "window_operation_" + id + "_" + std::to_string(target_index++);
      out << string_list(list, names);
      operations += "{" + quoted(target) + ", std::span(" + list + ").first(" +
                    std::to_string(names.size()) + ")}, ";
    }
    // The trailing {} keeps the array non-empty; the entry's first(operates.size()) leaves it out.
    out << operations << "{}};\n";
    entries += "    {std::span(window_labels_" + id + ").first(" +
               std::to_string(window.at("labels").size()) + "), " + quoted("/" + page) +
               ", std::span(window_opens_" + id + ").first(" + std::to_string(opens.size()) +
               "), std::span(window_operates_" + id + ").first(" + std::to_string(operates.size()) +
               ")},\n";
  }
  out << "\nconstexpr PageGrant page_grant_entries[] = {\n" << entries << "};\n\n";
}

void write_program_grants(std::ostream& out,
                          const std::map<std::string, std::set<std::string>>& windows_of) {
  // Both loops walk the same map from 0, so program_grant_N always refers to program_windows_N.
  std::size_t index = 0;
  for (const auto& [command, windows] : windows_of) {
    // There is no closing entry here: each command has at least one window, since program_grants
    // refuses empty label lists.
    out << "constexpr std::string_view program_windows_" << index << "[] = {";
    for (const std::string& window : windows) {
      out << quoted(window) << ", ";
    }
    out << "};\n";
    out << "constexpr GrantEntry program_grant_" << index << "[] = {{true, program_windows_"
        << index << ", webview_patterns}};\n";
    ++index;
  }
  out << "\nconstexpr AllowedCommand program_entries[] = {\n";
  index = 0;
  for (const auto& [command, windows] : windows_of) {
    out << "    {" << quoted(command) << ", program_grant_" << index++ << "},\n";
  }
  out << "};\n\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    fail("usage: acl_table <permissions.json> <capability.json> <page-grants.json> <output.cpp>");
  }
  const json permissions = read_json(argv[1]);
  const json capability = read_json(argv[2]);
  const json page_grants = read_json(argv[3]);
  // The page grants are checked before the capability is resolved.
  const auto windows_of = program_grants(page_grants);

  Resolver resolver(permissions);
  Resolved resolved;
  for (const json& identifier : capability.at("permissions")) {
    resolver.resolve(identifier.get<std::string>(), resolved);
  }
  // window_patterns has no closing entry, so this check keeps that array non-empty.
  if (capability.at("windows").empty()) {
    fail("the capability names no windows");
  }

  std::ofstream out(argv[4]);
  out << "// Generated by acl_table from config/permissions.json, config/capability.json and\n"
         "// config/page-grants.json.\n"
         "#include \"config/permissions.h\"\n\n"
         "namespace vantrel {\nnamespace {\n\n";
  out << "constexpr std::string_view window_patterns[] = {";
  for (const json& pattern : capability.at("windows")) {
    out << quoted(pattern.get<std::string>()) << ", ";
  }
  out << "};\n";
  out << "constexpr std::span<const std::string_view> webview_patterns{};\n";
  // "local" is false when the capability leaves it out.
  out << "constexpr GrantEntry grant_entries[] = {{"
      << (capability.value("local", false) ? "true" : "false")
      << ", window_patterns, webview_patterns}};\n\n";
  out << "constexpr AllowedCommand allowed_entries[] = {\n";
  for (const std::string& key : resolved.allow) {
    out << "    {" << quoted(key) << ", grant_entries},\n";
  }
  out << "};\n\n";
  out << "constexpr std::string_view denied_entries[] = {\n";
  for (const std::string& key : resolved.deny) {
    out << "    " << quoted(key) << ",\n";
  }
  out << "    \"\"};\n\n";
  write_program_grants(out, windows_of);
  // Runs after resolution, since it checks window operations against the allowed set.
  write_window_grants(out, page_grants, resolved);
  out << "}  // namespace\n\n";
  out << "std::span<const AllowedCommand> allowed_commands() { return allowed_entries; }\n";
  out << "std::span<const AllowedCommand> program_command_grants() { return program_entries; }\n";
  out << "std::span<const PageGrant> page_grants() { return page_grant_entries; }\n";
  // The closing empty entry only keeps the array non-empty; the span leaves it out.
  out << "std::span<const std::string_view> denied_commands() {\n"
         "  return std::span<const "
         "std::string_view>(denied_entries).first(std::size(denied_entries) - 1);\n}\n";
  out << "\n}  // namespace vantrel\n";
  // A failed write to the output is reported as exit status 1.
  return out ? 0 : 1;
}
