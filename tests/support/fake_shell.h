/*
 * Stands in for the shell by keeping window labels in a map and appending one text line per call
 * to `calls`. Each fallible operation passes through record, which matches the exact line against
 * `failing`. Window operations then also check that the label exists. Tests preset `windows` and
 * `failing`, run the code under test, and read back `calls`, `created` and `quits`.
 */
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/shell_handle.h"

namespace vantrel {

// A shell that keeps windows as labels with a visible flag and writes down every
// call, one line each ("emit capture-trigger \"region\"" to every window, "emit to
// editor-1 ..." to one, "show toolbar", "create settings"). Operations named in
// `failing` ("show toolbar") fail.
class FakeShell : public ShellHandle {
 public:
  std::map<std::string, bool, std::less<>> windows;  // label -> visible
  // An entry must equal the whole recorded line, payload included, e.g. "create settings" or "emit
  // capture-trigger \"region\"".
  std::set<std::string, std::less<>> failing;
  std::vector<std::string> calls;
  std::vector<WindowSpec> created;
  std::vector<int> quits;

  std::expected<void, std::string> emit(std::string_view event, std::string_view payload_json,
                                        EventTarget target) override {
    const std::string to = target.window ? "to " + std::string(*target.window) + " " : "";
    return record("emit " + to + std::string(event) + " " + std::string(payload_json));
  }
  bool has_window(std::string_view label) override { return windows.contains(label); }
  std::expected<void, std::string> show_window(std::string_view label) override {
    return change("show", label, true);
  }
  std::expected<void, std::string> hide_window(std::string_view label) override {
    return change("hide", label, false);
  }
  std::expected<void, std::string> focus_window(std::string_view label) override {
    return operate("focus", label);
  }
  std::expected<bool, std::string> is_window_visible(std::string_view label) override {
    if (std::expected<void, std::string> asked = operate("visible?", label); !asked) {
      return std::unexpected(asked.error());
    }
    // The find cannot miss here: operate succeeds only after checking that the label is in
    // `windows`.
    return windows.find(label)->second;
  }
  std::expected<void, std::string> create_window(const WindowSpec& spec) override {
    std::expected<void, std::string> result = record("create " + spec.label);
    if (result) {
      created.push_back(spec);
      // Creating an existing label overwrites its visibility, while `created` keeps every spec,
      // duplicates included.
      windows[spec.label] = spec.visible;
    }
    return result;
  }
  void quit(int status) override {
    calls.push_back("quit " + std::to_string(status));
    quits.push_back(status);
  }

 private:
  // A refused call is still recorded, so tests see the attempt in `calls`. The error text reads
  // the stored line because `call` has been moved.
  std::expected<void, std::string> record(std::string call) {
    const bool fails = failing.contains(call);
    calls.push_back(std::move(call));
    if (fails) {
      return std::unexpected("refused: " + calls.back());
    }
    return {};
  }
  std::expected<void, std::string> operate(std::string_view verb, std::string_view label) {
    std::expected<void, std::string> result = record(std::string(verb) + " " + std::string(label));
    // A refused call returns the refusal and skips the label check, so "window not found" only
    // comes from calls that were allowed.
    if (result && !windows.contains(label)) {
      return std::unexpected("window not found: " + std::string(label));
    }
    return result;
  }
  std::expected<void, std::string> change(std::string_view verb, std::string_view label,
                                          bool visible) {
    std::expected<void, std::string> result = operate(verb, label);
    if (result) {
      windows.find(label)->second = visible;
    }
    return result;
  }
};

}  // namespace vantrel
