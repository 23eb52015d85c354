#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.h"
#include "app/dispatcher.h"
#include "config/app_context.h"
#include "platform/shell_handle.h"
#include "shell/event_bus.h"
#include "shell/pending_reply.h"

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace vantrel {

// The page scheme: every page of the embedded table is served under it.
inline constexpr std::string_view kPageScheme = "vantrel-app";
inline constexpr std::string_view kPageHost = "localhost";

struct ShellOptions {
  const AppContext* context = nullptr;
  const CommandTable* commands = nullptr;
  CommandContext* command_context = nullptr;
  // The web views answer a WebKitWebDriver session (the driver sets
  // WEBKIT_INSPECTOR_SERVER when it starts the program).
  bool automation = false;
};

// One native window holding one web view on a page of the embedded table.
struct ShellWindow {
  std::uint64_t id = 0;  // never reused, unlike labels
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::string created_by;                   // label of the window that asked for it, if a page did
  bool resizable = true;                    // by the user; pages size every window
  bool page_ready = false;                  // the page's module has posted __ready
  bool mapped = false;                      // the X server has shown it
  std::vector<std::string> queued_scripts;  // event deliveries waiting for __ready
  std::map<std::uint64_t, std::shared_ptr<const std::string>> stored_payloads;
};

void hold_size(GtkWindow* window, int width, int height);

// Our web-view shell on GTK 3 and WebKitGTK: windows by label, the page bridge, the
// events and the shell's own commands. Everything runs on the GTK main thread.
class Shell final : public ShellHandle {
 public:
  // Needs GTK initialised: build it in the application's startup.
  static std::expected<std::unique_ptr<Shell>, std::string> build(GtkApplication* application,
                                                                  const ShellOptions& options);
  ~Shell() override;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // ShellHandle. `emit` checks that the payload is JSON; a page's emit was checked
  // when its request was read.
  std::expected<void, std::string> emit(std::string_view event,
                                        std::string_view payload_json) override;
  bool has_window(std::string_view label) override;
  std::expected<void, std::string> show_window(std::string_view label) override;
  std::expected<void, std::string> hide_window(std::string_view label) override;
  std::expected<void, std::string> focus_window(std::string_view label) override;
  std::expected<bool, std::string> is_window_visible(std::string_view label) override;
  std::expected<void, std::string> create_window(const WindowSpec& spec) override;
  void quit(int status) override;

  // Application-wide listener of a native handler: hears emits from every page and
  // from the native side.
  std::uint64_t listen(std::string_view event, NativeListener listener);

  // To one window when it listens, and to native listeners; the payload must be JSON.
  std::expected<void, std::string> emit_to(std::string_view target, std::string_view event,
                                           std::string_view payload_json);

  // Lets every page, of the windows there are and those to come, reach addresses that
  // match `pattern` (see webkit_web_view_set_cors_allowlist) without the server's
  // cross-origin consent. Patterns add up: a page keeps the address it started with.
  void allow_requests_to(const std::string& pattern);

  int exit_status() const { return exit_status_; }
  const AppContext& context() const { return *options_.context; }
  GtkApplication* application() const { return application_; }

  // Used by the bridge's GTK callbacks.
  ShellWindow* find(std::string_view label);
  ShellWindow* find_id(std::uint64_t id);
  std::vector<std::string> labels() const;
  void handle_request(ShellWindow& caller, std::string_view request_text, PendingReply reply);
  void window_destroyed(std::uint64_t id);
  void close_window(std::uint64_t id);
  void page_load_started(std::uint64_t id);
  void set_mapped(std::uint64_t id, bool mapped);
  WebKitWebView* view_for_automation();
  bool is_page_uri(std::string_view uri) const;

 private:
  Shell(GtkApplication* application, const ShellOptions& options);
  std::expected<ShellWindow*, std::string> make_window(const WindowSpec& spec,
                                                       std::string_view created_by);
  void deliver(ShellWindow& window, std::string_view event,
               const std::shared_ptr<const std::string>& payload);
  void run_script(ShellWindow& window, const std::string& script);
  // To every listening window and native listener; the payload is known to be JSON.
  void broadcast(std::string_view event, std::string_view payload_json);
  void mark_ready(ShellWindow& window);
  void detach(std::string_view label);
  void run_shell_command(ShellWindow& caller, const std::string& name,
                         std::string_view arguments_json, PendingReply reply);

  GtkApplication* application_;
  ShellOptions options_;
  WebKitWebContext* web_context_ = nullptr;
  EventBus events_;
  std::vector<std::unique_ptr<ShellWindow>> windows_;
  std::vector<std::string> cors_allowlist_;
  std::uint64_t next_payload_id_ = 1;
  std::uint64_t next_window_id_ = 1;
  int exit_status_ = 0;
};

}  // namespace vantrel
