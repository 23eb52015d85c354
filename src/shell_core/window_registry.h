#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell_core/window_placement.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace vantrel {

struct FrozenScreen;

// How the shell treats a window beyond what its WindowSpec says, for the page it shows.
struct WindowTraits {
  // A transparent window that paints the screen as it was when the window appeared,
  // the picture the program's commands then read.
  bool shows_screen_beneath = false;
  // Takes the keyboard as it maps, so a quick hand's keys reach it.
  bool holds_keyboard = false;
  // Runs in the web process of the window that opened it rather than a new one.
  bool shares_opener_process = false;
  // Painted without accelerated compositing: an opaque page with no canvas keeps
  // tens of MB less that way.
  bool paints_without_gpu = false;
};

// The traits of every window that shows `page`, a file of the embedded page table.
struct PageTraits {
  std::string page;
  WindowTraits traits;
};

// The traits for a window on `page` ("/overlay.html?x" and "overlay.html" are one
// page); a page not in `described` has none.
WindowTraits traits_for_page(const std::vector<PageTraits>& described, std::string_view page);

// One native window holding one web view on a page of the embedded table.
struct ShellWindow {
  std::uint64_t id = 0;  // never reused, unlike labels
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::string created_by;  // label of the window that asked for it, if a page did
  bool resizable = true;   // by the user; pages size every window
  bool mapped = false;     // the X server has shown it
  // The page has run its module: it has drawn and listens for input. Until then the
  // window is not mapped; a show asked for meanwhile waits for it.
  bool page_ready = false;
  bool show_when_ready = false;
  bool focus_when_shown = false;
  // A transparent window that shows the screen beneath it as it was when it
  // appeared, the picture it then owns.
  bool shows_screen_beneath = false;
  std::shared_ptr<const FrozenScreen> frozen_screen;
  // Holds the keyboard while shown, from its first frame on.
  bool holds_keyboard = false;
  // Where the window was hidden, so it is shown there again.
  std::optional<WindowPlace> kept_place;
  // Where a window shown again must be once its manager has mapped it.
  std::optional<WindowPlace> returning_to;
  // How far the manager moved the window from where it was last asked to show it
  // again; the next show asks for that much less, so the window maps where it belongs
  // and does not jump there after it appears.
  WindowPlace manager_shift;
  // When the page was last loaded again after its web process ended.
  std::optional<std::chrono::steady_clock::time_point> recovered_at;
  // Its web process ended again at once and it was not loaded again: the next event
  // sent its way loads it, and the event waits for it.
  bool page_left_ended = false;
  // The address of its page when its web process ended, to load again: WebKit forgets
  // a view's address once it has told of the end.
  std::string ended_page_uri;
};

// The open windows, in the order they were made, by label and by id.
class WindowRegistry {
 public:
  // A new record with a fresh id; the label must be free.
  ShellWindow& add(std::string label, std::string created_by);
  // The record, now removed; nothing when no window has the label.
  std::unique_ptr<ShellWindow> remove(std::string_view label);

  ShellWindow* find(std::string_view label) const;
  // The same, refused with `window_not_found_text` when no window has the label.
  std::expected<ShellWindow*, std::string> find_open(std::string_view label) const;
  ShellWindow* find_id(std::uint64_t id) const;
  std::vector<std::string> labels() const;
  // The last window made, nothing when none is open.
  ShellWindow* newest() const;
  ShellWindow* oldest() const;

 private:
  std::vector<std::unique_ptr<ShellWindow>> windows_;
  std::uint64_t next_id_ = 1;
};

// What a window's label and an event's name may hold: ASCII letters and digits, and
// - / : _ (at least one).
bool is_shell_name(std::string_view name);

// The refusal of every operation on a window that is not open.
std::string window_not_found_text(std::string_view label);

}  // namespace vantrel
