#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace vantrel {

// One native window holding one web view on a page of the embedded table.
struct ShellWindow {
  std::uint64_t id = 0;  // never reused, unlike labels
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::string created_by;  // label of the window that asked for it, if a page did
  bool resizable = true;   // by the user; pages size every window
  bool mapped = false;     // the X server has shown it
};

// The open windows, in the order they were made, by label and by id.
class WindowRegistry {
 public:
  // A new record with a fresh id; the label must be free.
  ShellWindow& add(std::string label, std::string created_by);
  // The record, now removed; nothing when no window has the label.
  std::unique_ptr<ShellWindow> remove(std::string_view label);

  ShellWindow* find(std::string_view label) const;
  ShellWindow* find_id(std::uint64_t id) const;
  std::vector<std::string> labels() const;
  // The last window made, nothing when none is open.
  ShellWindow* newest() const;
  ShellWindow* oldest() const;

 private:
  std::vector<std::unique_ptr<ShellWindow>> windows_;
  std::uint64_t next_id_ = 1;
};

// The refusal of every operation on a window that is not open.
std::string window_not_found_text(std::string_view label);

}  // namespace vantrel
