#include "shell/single_instance.h"

#include <string>
#include <vector>

#include "desktop/instance.h"

namespace vantrel {
namespace {

struct SecondLaunches {
  std::function<ShellHandle*()> shell;
  std::vector<std::string> schemes;
};

int on_command_line(GApplication* app, GApplicationCommandLine* line, gpointer data) {
  if (!g_application_command_line_get_is_remote(line)) {
    g_application_activate(app);
    return 0;
  }
  const SecondLaunches& launches = *static_cast<const SecondLaunches*>(data);
  ShellHandle* shell = launches.shell();
  if (shell == nullptr) {
    return 0;
  }
  int count = 0;
  gchar** given = g_application_command_line_get_arguments(line, &count);
  std::vector<std::string> arguments(given, given + count);
  g_strfreev(given);
  focus_toolbar_on_second_launch(*shell, arguments, launches.schemes);
  return 0;
}

}  // namespace

void forward_second_launches(GtkApplication* app, std::function<ShellHandle*()> shell,
                             std::vector<std::string> schemes) {
  GApplication* application = G_APPLICATION(app);
  g_application_set_flags(application,
                          static_cast<GApplicationFlags>(g_application_get_flags(application) |
                                                         G_APPLICATION_HANDLES_COMMAND_LINE));
  g_signal_connect_data(
      application, "command-line", G_CALLBACK(on_command_line),
      new SecondLaunches{std::move(shell), std::move(schemes)},
      [](gpointer data, GClosure*) { delete static_cast<SecondLaunches*>(data); },
      G_CONNECT_DEFAULT);
}

}  // namespace vantrel
