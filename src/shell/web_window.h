#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell_handle.h"
#include "shell/page_bridge.h"
#include "shell_core/window_registry.h"

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebContext WebKitWebContext;

namespace vantrel {

struct CommandContext;
class ScreenSource;

// What the signals of a web window tell the shell, by window id: a late signal of a
// closed window never reaches a newer one with the same label.
class WebWindowOwner : public PageRequestHandler {
 public:
  virtual void page_load_started(std::uint64_t id) = 0;
  virtual void page_load_finished(std::uint64_t id) = 0;
  virtual void close_window(std::uint64_t id) = 0;
  virtual void window_destroyed(std::uint64_t id) = 0;
  virtual void set_mapped(std::uint64_t id, bool mapped) = 0;
  // Whether a window labelled `label` may show the page at `uri`, one of ours.
  virtual std::expected<void, std::string> may_show(std::string_view label,
                                                    std::string_view uri) = 0;
  // Whether the window's view may go to `uri`, one of ours.
  virtual bool may_navigate(std::uint64_t id, std::string_view uri) = 0;
  // The web process that ran the window's page has ended (it crashed, ran out of
  // memory or was killed); `why` says which.
  virtual void page_process_ended(std::uint64_t id, std::string_view why) = 0;

 protected:
  ~WebWindowOwner() = default;
};

struct WebWindowSetup {
  GtkApplication* application;
  WebKitWebContext* context;
  // Views answer a WebKitWebDriver session.
  bool automation;
  // Origins the pages reach without the server's cross-origin consent.
  const std::vector<std::string>& cors_allowlist;
  // The traits the program gives windows that show this WindowSpec's page.
  WindowTraits traits;
  // Lists the monitors: a centred window is centred on the one captures read.
  ScreenSource* screen;
};

// Lets the view's pages reach addresses matching any of `patterns` (see
// webkit_web_view_set_cors_allowlist).
void set_cors_allowlist(WebKitWebView* view, const std::vector<std::string>& patterns);

// Places the window, of `width` x `height` logical pixels and not yet shown, centred on
// the monitor captures read, on what its panels leave free. Asked only to centre it, GTK picks a
// monitor by a rule of its own, and a window manager such as openbox then places it by another.
void centre_on_primary_monitor(GtkWindow* window, int width, int height, ScreenSource* screen);

// A new window of `windows` as its WindowSpec says: a GTK window with one web view on a page
// of the embedded table, its bridge handler, its document-start scripts and signals.
std::expected<ShellWindow*, std::string> open_web_window(WindowRegistry& windows,
                                                         const WindowSpec& spec,
                                                         std::string_view created_by,
                                                         const WebWindowSetup& setup,
                                                         WebWindowOwner& owner);

// Windows map only once their page is ready (drawn, listening): a show asked for
// before then happens then. A window shown again goes back where it was hidden.
// A window that shows the screen beneath it takes the picture from `context`'s screen
// as it maps and leaves it in `context` for the program's commands.
void show_web_window(ShellWindow& window, CommandContext& context);
// The window has just been mapped. One shown again where it was hidden goes there once
// more if its manager placed it elsewhere: i3 adds to such a window's place the frame
// it would have drawn, so each hide and show moved it by that frame. The next show
// asks for that much less, so the window maps in its place instead of jumping there.
void settle_returned_window(ShellWindow& window);
void hide_web_window(ShellWindow& window);
// Shows the window with the keyboard focus.
void focus_web_window(ShellWindow& window, CommandContext& context);
// The page has said it is ready.
void mark_page_ready(ShellWindow& window, CommandContext& context);

// A window the user may not resize still changes size when its page asks.
void hold_size(GtkWindow* window, int width, int height);

void run_page_script(const ShellWindow& window, const std::string& script);

// Loads the window's page again in a new web process, at the address it had when its
// process ended, marked "recovered" so the page knows that what it held is gone.
void reload_recovered(const ShellWindow& window);

}  // namespace vantrel
