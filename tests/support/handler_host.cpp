// A stand-in for the program around the native handlers: a GtkApplication with
// the second-launch hand-over, the hotkeys and the link listener wired as the
// program's setup step wires them, over a fake shell that prints every call on
// standard output. Windows named in HOST_WINDOWS (comma-separated) exist from
// the start, hidden; without it only the toolbar does.
#include <gtk/gtk.h>

#include <cstdio>
#include <memory>
#include <sstream>

#include "desktop/hotkeys.h"
#include "desktop/instance.h"
#include "platform/linux/x11_key_grabs.h"
#include "shell/single_instance.h"
#include "support/fake_shell.h"

namespace vantrel {
namespace {

// Each override runs the fake first, which appends to `calls`, then prints that last line with a
// flush. A parent process can therefore read the lines as they happen.
class PrintingShell : public FakeShell {
 public:
  explicit PrintingShell(GApplication* app) : app_(app) {}

  std::expected<void, std::string> emit(std::string_view event, std::string_view payload_json,
                                        EventTarget target) override {
    std::expected<void, std::string> result = FakeShell::emit(event, payload_json, target);
    // Printing before the deep-link handling puts the emit line ahead of any lines printed by the
    // shell calls that handler makes.
    print_last();
    // The real shell hands app-wide events to native listeners too.
    if (event == deep_link_event) {
      // Passing *this sends the handler's own shell calls back through these overrides, so they
      // are recorded and printed too.
      on_deep_link_urls(*this, payload_json);
    }
    return result;
  }
  std::expected<void, std::string> show_window(std::string_view label) override {
    return printed(FakeShell::show_window(label));
  }
  std::expected<void, std::string> focus_window(std::string_view label) override {
    return printed(FakeShell::focus_window(label));
  }
  std::expected<void, std::string> hide_window(std::string_view label) override {
    return printed(FakeShell::hide_window(label));
  }
  std::expected<void, std::string> create_window(const WindowSpec& spec) override {
    return printed(FakeShell::create_window(spec));
  }
  void quit(int status) override {
    FakeShell::quit(status);
    print_last();
    // Quitting the application makes g_application_run in main return, after the quit line is
    // already out.
    g_application_quit(app_);
  }

 private:
  std::expected<void, std::string> printed(std::expected<void, std::string> result) {
    print_last();
    return result;
  }
  // calls.back() is only valid because every caller has just invoked a base method that appended a
  // line.
  void print_last() {
    std::printf("%s\n", calls.back().c_str());
    std::fflush(stdout);
  }
  GApplication* app_;
};

// Lives on main's stack for the whole run; set_up reaches it through the activate signal's user
// data.
struct Host {
  std::unique_ptr<PrintingShell> shell;
  std::unique_ptr<X11KeyGrabs> key_grabs;
  std::vector<std::string> arguments;
  bool set_up = false;
};

void set_up(GApplication* app, gpointer data) {
  Host& host = *static_cast<Host*>(data);
  // activate can be emitted more than once in the primary instance; the flag keeps the grabs and
  // hotkeys from being set up twice.
  if (host.set_up) {
    return;
  }
  host.set_up = true;
  // The hold keeps the application running even though it never opens a window.
  g_application_hold(app);
  host.key_grabs = std::make_unique<X11KeyGrabs>(gdk_display_get_default());
  if (std::expected<void, std::string> registered = register_hotkeys(*host.key_grabs, *host.shell);
      !registered) {
    // A hotkey failure is only reported, so set-up continues and "ready" is still printed.
    std::fprintf(stderr, "Failed to register hotkeys: %s\n", registered.error().c_str());
  }
  std::printf("ready\n");
  std::fflush(stdout);
  // A link given on the first launch is announced only after "ready", so its output lines follow
  // it.
  if (const std::optional<std::string> link = deep_link_argument(host.arguments, {"vantrel"})) {
    announce_deep_link(*host.shell, *link);
  }
}

}  // namespace
}  // namespace vantrel

int main(int argc, char** argv) {
  using namespace vantrel;
  GtkApplication* app =
      gtk_application_new("com.vantrel.desktop.HandlerHost", G_APPLICATION_DEFAULT_FLAGS);
  Host host;
  host.shell = std::make_unique<PrintingShell>(G_APPLICATION(app));
  host.arguments.assign(argv, argv + argc);
  host.shell->windows["toolbar"] = false;
  if (const char* windows = g_getenv("HOST_WINDOWS")) {
    std::istringstream labels(windows);
    // Each comma-separated part becomes a hidden window; an input like "a,,b" also adds an empty
    // label.
    for (std::string label; std::getline(labels, label, ',');) {
      host.shell->windows[label] = false;
    }
  }
  // Connected before the run, so launches that get forwarded to this instance reach the callback.
  forward_second_launches(app, [&host](const std::vector<std::string>& arguments) {
    focus_toolbar_on_second_launch(*host.shell, arguments, {"vantrel"});
  });
  g_signal_connect(app, "activate", G_CALLBACK(set_up), &host);
  const int status = g_application_run(G_APPLICATION(app), argc, argv);
  // The grabs are dropped before the application object is released, instead of when `host` goes
  // out of scope at the end of main.
  host.key_grabs.reset();
  g_object_unref(app);
  return status;
}
