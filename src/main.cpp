// Vantrel Desktop: the process entry, the start-up order and the setup step.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <malloc.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/files.h"
#include "capture/capture_state.h"
#include "commands/context.h"
#include "commands/file_grants.h"
#include "commands/program_commands.h"
#include "config/app_context.h"
#include "config/pages.h"
#include "desktop/instance.h"
#include "desktop/session.h"
#include "desktop/tray.h"
#include "desktop/windows.h"
#include "library/compaction.h"
#include "platform/linux/gtk_clipboard_writer.h"
#include "platform/linux/gtk_tray.h"
#include "platform/linux/pixbuf_decoder.h"
#include "platform/linux/secret_service_store.h"
#include "platform/linux/x11_key_grabs.h"
#include "platform/linux/x11_screen_source.h"
#include "settings/folders.h"
#include "settings/service_address.h"
#include "settings/settings.h"
#include "shell/shell.h"
#include "shell/single_instance.h"
#include "shell_core/service_origin.h"

namespace {

using namespace vantrel;

constexpr char run_failure[] = "error while running Vantrel Desktop";

// How long a quitting program waits for the jobs of its workers to give up.
constexpr std::chrono::milliseconds quit_grace{500};
// How long it waits for the clipboard manager to take the picture on the clipboard: a
// manager that keeps it asks for it as soon as it is told, one that answers nothing
// costs the user this long.
constexpr std::chrono::milliseconds clipboard_hand_over_wait{1000};

struct Program {
  const AppContext* context;
  const CommandTable* commands;
  CommandContext* command_context;
  bool automation;
  std::vector<std::string> arguments;  // this launch's, for the link it was given
  std::unique_ptr<Shell> shell;
  std::unique_ptr<GtkTray> tray;
  std::unique_ptr<X11KeyGrabs> key_grabs;
  GFileMonitor* settings_watch = nullptr;
  int status = 0;
};

void stop(Program& program, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", run_failure, message.c_str());
  if (program.shell) {
    program.shell->quit(1);
  }
  program.status = 1;
}

// Our pages come from our own scheme, an origin the web service never allowed: the
// web views let them reach the current service's host all the same, and no host the
// settings named before. The pages' rule for the base URL holds here too: unreadable
// settings or an empty address give the built-in one, and an address the pages refuse
// lets them reach no host.
void allow_service_origin(Shell& shell, const std::expected<AppSettings, std::string>& settings) {
  const std::string base_url = settings && !settings->vantrel_url.empty()
                                   ? settings->vantrel_url
                                   : std::string(default_base_url);
  shell.allow_requests_only_to(check_service_address(base_url) ? cors_allow_pattern(base_url)
                                                               : std::nullopt);
}

// A page may save another address at any time, and a user may edit the file.
void on_settings_changed(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer data) {
  if (event == G_FILE_MONITOR_EVENT_DELETED || event == G_FILE_MONITOR_EVENT_MOVED_OUT) {
    return;
  }
  auto& program = *static_cast<Program*>(data);
  allow_service_origin(*program.shell, load_settings());
}

void watch_settings(Program& program) {
  auto folder = config_dir();
  if (!folder) {
    return;
  }
  GFile* file = g_file_new_for_path((*folder / "settings.json").c_str());
  program.settings_watch = g_file_monitor_file(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
  g_object_unref(file);
  if (program.settings_watch) {
    g_signal_connect(program.settings_watch, "changed", G_CALLBACK(on_settings_changed), &program);
  }
}

// The setup step, once the event loop runs.
gboolean setup_app(gpointer data) {
  auto& program = *static_cast<Program*>(data);
  Shell& shell = *program.shell;

  // Unreadable settings show the toolbar; the error itself is not reported.
  const auto settings = load_settings();
  const bool visible = settings ? settings->show_toolbar_on_start : true;
  allow_service_origin(shell, settings);
  watch_settings(program);

  if (auto toolbar = shell.create_window(toolbar_window(visible)); !toolbar) {
    stop(program, "setup failed: " + toolbar.error());
    return G_SOURCE_REMOVE;
  }
  auto tray = build_tray(tray_content(shell));
  if (!tray) {
    stop(program, "setup failed: " + tray.error());
    return G_SOURCE_REMOVE;
  }
  program.tray = std::move(*tray);

  if (auto notice =
          wayland_session_notice(std::getenv("XDG_SESSION_TYPE"), std::getenv("WAYLAND_DISPLAY"))) {
    announce_notice(shell, *notice);
  }

  program.key_grabs = std::make_unique<X11KeyGrabs>(gdk_display_get_default());
  if (auto registered = register_hotkeys(*program.key_grabs, shell); !registered) {
    std::fprintf(stderr, "Failed to register hotkeys: %s\n", registered.error().c_str());
  }

  shell.listen(deep_link_event,
               [&shell](std::string_view payload) { on_deep_link_urls(shell, payload); });
  // Announced only now that the listener exists, so the link that started the
  // program is acted on.
  if (auto link = deep_link_argument(program.arguments, program.context->deep_link_schemes)) {
    announce_deep_link(shell, *link);
  }
  return G_SOURCE_REMOVE;
}

// WebKit's own stores go inside the program's folders, readable by the user alone.
std::optional<std::filesystem::path> web_folder(
    const std::expected<std::filesystem::path, std::string>& base) {
  if (!base || !create_private_folders(*base / "webkit")) {
    return std::nullopt;
  }
  return *base / "webkit";
}

void on_startup(GApplication* application, gpointer data) {
  auto& program = *static_cast<Program*>(data);
  auto shell =
      Shell::build(GTK_APPLICATION(application),
                   ShellOptions{program.context, program.commands, program.command_context,
                                program.automation, web_folder(data_dir()), web_folder(cache_dir()),
                                window_traits(), std::string(toolbar_label)});
  if (!shell) {
    stop(program, shell.error());
    g_application_quit(application);
    return;
  }
  program.shell = std::move(*shell);
  // First thing once the loop runs, before any request from outside (a driver's
  // session asks for a window at once) is read.
  g_idle_add_full(G_PRIORITY_HIGH, setup_app, &program, nullptr);
}

// A log-out, a service manager or Ctrl+C in a terminal ends the program as the tray's
// Quit does: the clipboard's picture goes to a clipboard manager on the way out, which
// a plain signal's death would lose.
gboolean quit_on_signal(gpointer application) {
  g_application_quit(G_APPLICATION(application));
  return G_SOURCE_CONTINUE;
}

// This launch itself; later launches reach `forward_second_launches` instead.
void on_activate(GApplication*, gpointer) {}

}  // namespace

int main(int argc, char** argv) {
  // glibc raises its threshold for serving an allocation from the heap to the size of
  // every large block freed, so after a few screen-sized pictures such blocks stay in
  // the heaps of the threads that made them once freed. A fixed threshold gives each
  // large block back to the system when it goes.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  CaptureState capture_state;

  // Positions, keep-above, key grabs and capture need X11; under Wayland the program
  // runs through XWayland.
  gdk_set_allowed_backends("x11");

  // Started by WebKitWebDriver: its session drives the program's own web views.
  const bool automation = std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  std::vector<char*> arguments(argv, argv + argc);
  if (automation && arguments.size() > 1 && std::string(arguments[1]) == "--automation") {
    arguments.erase(arguments.begin() + 1);
  }

  auto context = build_app_context(embedded_pages());
  if (!context) {
    std::fprintf(stderr, "creating the generated application context failed: %s\n",
                 context.error().c_str());
    return 101;
  }

  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "%s: cannot open the X display\n", run_failure);
    return 1;
  }

  const CommandTable commands = program_commands();
  // A screen that cannot be opened leaves the capture commands answering so.
  auto screen = open_x11_screen_source();
  GtkClipboardWriter clipboard;
  SecretServiceStore credentials;
  const PixbufDecoder image_decoder{};
  CaptureCompactor compactor;
  FileGrants file_grants;
  CommandContext command_context{capture_state,  screen ? screen->get() : nullptr,
                                 &clipboard,     &credentials,
                                 &image_decoder, &compactor,
                                 &file_grants};

  Program program{&*context,
                  &commands,
                  &command_context,
                  automation,
                  std::vector<std::string>(arguments.begin(), arguments.end()),
                  nullptr,
                  nullptr,
                  nullptr};
  GtkApplication* application =
      gtk_application_new(context->identity.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(application, "startup", G_CALLBACK(on_startup), &program);
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), &program);
  for (const int signal : {SIGTERM, SIGINT}) {
    g_unix_signal_add(signal, quit_on_signal, application);
  }
  forward_second_launches(application,
                          [&program](const std::vector<std::string>& launch_arguments) {
                            if (program.shell) {
                              focus_toolbar_on_second_launch(*program.shell, launch_arguments,
                                                             program.context->deep_link_schemes);
                            }
                          });

  const int run_status = g_application_run(G_APPLICATION(application),
                                           static_cast<int>(arguments.size()), arguments.data());
  const int status =
      program.status ? program.status
                     : (program.shell && program.shell->exit_status() ? program.shell->exit_status()
                                                                      : run_status);
  // Gone from the screen first, then the picture on the clipboard is handed over.
  if (program.shell) {
    program.shell->hide_all_windows();
  }
  program.tray.reset();
  clipboard.hand_over(clipboard_hand_over_wait);
  // A thumbnail gives up within a row of its picture; a job that does not end in time
  // (a read from a network folder that hangs) must not keep a quitting program, its
  // name on the session bus and its CPU alive, so the process ends around it.
  if (program.shell && !program.shell->stop_workers(quit_grace)) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
  if (program.settings_watch) {
    g_object_unref(program.settings_watch);
  }
  program.key_grabs.reset();
  program.tray.reset();
  program.shell.reset();
  g_object_unref(application);
  return status;
}
