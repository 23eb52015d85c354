#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/context.h"
#include "commands/dispatcher.h"
#include "config/app_context.h"
#include "platform/shell_handle.h"
#include "shell/web_window.h"
#include "shell_core/event_delivery.h"
#include "shell_core/reload_queue.h"
#include "shell_core/request_routing.h"
#include "shell_core/shell_command.h"
#include "shell_core/window_registry.h"

typedef struct _GtkApplication GtkApplication;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace vantrel {

// What the page that asked for a window hears of it; the payload names the window's
// label (and, for an error, the error).
inline constexpr std::string_view window_created_event = "shell://created";
inline constexpr std::string_view window_error_event = "shell://error";
inline constexpr std::string_view window_destroyed_event = "shell://destroyed";

struct ShellOptions {
  const AppContext* context = nullptr;
  const CommandTable* commands = nullptr;
  CommandContext* command_context = nullptr;
  // The web views answer a WebKitWebDriver session (the driver sets
  // WEBKIT_INSPECTOR_SERVER when it starts the program).
  bool automation = false;
  // Where WebKit keeps what it stores for the pages (HSTS, storage, caches). Without
  // both it keeps nothing on disk rather than fall back to folders others can read.
  std::optional<std::filesystem::path> web_data_folder;
  std::optional<std::filesystem::path> web_cache_folder;
  // How the windows on each of the program's pages are treated.
  std::vector<PageTraits> window_traits;
  // The window whose view an automation session drives while there is one; else the
  // oldest window's.
  std::string automation_window;
};

// Our web-view shell on GTK 3 and WebKitGTK: windows by label, the page bridge, the
// events and the shell's own commands. Everything runs on the GTK main thread.
class Shell final : public ShellHandle, private WebWindowOwner {
 public:
  // Needs GTK initialised: build it in the application's startup.
  static std::expected<std::unique_ptr<Shell>, std::string> build(GtkApplication* application,
                                                                  const ShellOptions& options);
  ~Shell() override;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // ShellHandle (shell_handle.cpp).
  std::expected<void, std::string> emit(std::string_view event, std::string_view payload_json,
                                        EventTarget target) override;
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

  // The one way an event is sent, a page's and the program's alike: checked (see
  // check_event), then to `target` where it listens (or has yet to say it is ready)
  // and to native listeners. The payload is JSON with its byte values beside it.
  std::expected<void, std::string> emit(std::string_view event, JsonWithBytes payload,
                                        EventTarget target);

  // Lets every page, of the windows there are and those to come, reach the addresses
  // that match `pattern` (see webkit_web_view_set_cors_allowlist) without the
  // server's cross-origin consent, and no other: the pattern replaces the one before
  // it, and none allows nothing. WebKit cannot take a grant back from a web process
  // that has it, so a page already loaded keeps reaching the host it was given; the
  // windows opened after a change reach only the new one.
  void allow_requests_only_to(const std::optional<std::string>& pattern);

  // See CommandWorkers::stop; every kind of worker is given the same grace, the
  // library's first, so that what the pages sent it before the quit is kept.
  bool stop_workers(std::chrono::milliseconds grace);

  // Takes every window off the screen at once: a quitting program is gone for the
  // user before the waits of its end.
  void hide_all_windows();

  int exit_status() const { return exit_status_; }
  const AppContext& context() const { return *options_.context; }
  GtkApplication* application() const { return application_; }
  WindowRegistry& windows() { return windows_; }
  // The screen, for a window that shows the screen beneath it, and where the picture
  // it shows is left for the program's commands.
  CommandContext& command_context() const { return *options_.command_context; }
  EventDelivery& events() { return events_; }
  WebKitWebView* view_for_automation();

  std::expected<ShellWindow*, std::string> open_window(const WindowSpec& spec,
                                                       std::string_view created_by);
  void close_window(std::uint64_t id) override;

 private:
  Shell(GtkApplication* application, const ShellOptions& options);

  // WebWindowOwner
  void page_request(std::uint64_t id, std::string_view request_text, std::vector<Bytes> buffers,
                    PendingReply reply) override;
  void page_load_started(std::uint64_t id) override;
  void page_load_finished(std::uint64_t id) override;
  void window_destroyed(std::uint64_t id) override;
  void set_mapped(std::uint64_t id, bool mapped) override;
  std::expected<void, std::string> may_show(std::string_view label, std::string_view uri) override;
  bool may_navigate(std::uint64_t id, std::string_view uri) override;
  void page_process_ended(std::uint64_t id, std::string_view why) override;

  void detach(std::string_view label);
  void load_ended_page_again(ShellWindow& window);
  void wake_pages_left_ended(EventTarget target);
  // Loads the next page waiting to be loaded again when its time has come and no other
  // is launching, else looks again when it will have.
  void load_waiting_pages();
  static constexpr unsigned unready_page_limit_ms = 3000;
  // A page whose web process ends again this soon after it was loaded anew is left
  // until an event is sent its way: loaded at once, it would only end again.
  static constexpr std::chrono::seconds recovery_quiet_time{10};
  // How long a page whose web process ended waits before it is loaded again, so that
  // what ended it (memory running out, a broken driver) is not met by a new process.
  static constexpr std::chrono::milliseconds recovery_delay{1000};

  GtkApplication* application_;
  ShellOptions options_;
  WebKitWebContext* web_context_ = nullptr;
  WindowRegistry windows_;
  EventDelivery events_;
  ShellCommands commands_;
  CommandWorkers workers_;
  CommandWorkers keyring_worker_{1};
  CommandWorkers library_worker_{1, CommandWorkers::AtStop::finish_waiting};
  RequestRoutes routes_;
  ReloadQueue reloads_;
  unsigned reload_timer_ = 0;
  std::vector<std::string> cors_allowlist_;
  int exit_status_ = 0;
};

}  // namespace vantrel
