/*
 * Installs a GApplication command-line handler that separates launches. The running copy's own
 * command line just activates the application. A forwarded launch's arguments are copied into
 * strings and passed to the stored callback.
 */
#include "shell/single_instance.h"

#include <string>
#include <utility>
#include <vector>

namespace vantrel {
namespace {

using SecondLaunch = std::function<void(const std::vector<std::string>&)>;

int on_command_line(GApplication* app, GApplicationCommandLine* line, gpointer data) {
  if (!g_application_command_line_get_is_remote(line)) {
    g_application_activate(app);
    return 0;
  }
  int count = 0;
  gchar** given = g_application_command_line_get_arguments(line, &count);
  // Copied into owned strings before g_strfreev frees the array they came from.
  std::vector<std::string> arguments(given, given + count);
  g_strfreev(given);
  (*static_cast<const SecondLaunch*>(data))(arguments);
  return 0;
}

}  // namespace

void forward_second_launches(GtkApplication* app, SecondLaunch second_launch) {
  GApplication* application = G_APPLICATION(app);
  g_application_set_flags(application,
                          static_cast<GApplicationFlags>(g_application_get_flags(application) |
                                                         G_APPLICATION_HANDLES_COMMAND_LINE));
  g_signal_connect_data(
      application, "command-line", G_CALLBACK(on_command_line),
      new SecondLaunch(std::move(second_launch)),
      [](gpointer data, GClosure*) { delete static_cast<SecondLaunch*>(data); }, G_CONNECT_DEFAULT);
}

}  // namespace vantrel
