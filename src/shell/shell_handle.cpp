// What the program's native handlers (tray, hotkeys, second launch, links) ask of the
// shell.
#include <gtk/gtk.h>

#include <type_traits>

#include "shell/shell.h"

namespace vantrel {
namespace {

// What `act` gives for the window of `label`; refused when there is none.
template <typename Act>
auto with_window(const WindowRegistry& windows, std::string_view label, Act act)
    -> std::expected<std::invoke_result_t<Act, ShellWindow&>, std::string> {
  // find_open supplies its own refusal text, which is passed on unchanged so the caller sees why
  // the label was refused.
  auto window = windows.find_open(label);
  if (!window) {
    return std::unexpected(window.error());
  }
  // A void action gives an empty success; any other result becomes the success value, so
  // is_window_visible gets expected<bool>.
  if constexpr (std::is_void_v<std::invoke_result_t<Act, ShellWindow&>>) {
    act(**window);
    return {};
  } else {
    return act(**window);
  }
}

}  // namespace

std::expected<void, std::string> Shell::emit(std::string_view event, std::string_view payload_json,
                                             EventTarget target) {
  // The plain-JSON form carries no bytes beside the payload; the JsonWithBytes overload does the
  // sending.
  return emit(event, JsonWithBytes{std::string(payload_json), {}}, target);
}

bool Shell::has_window(std::string_view label) {
  // Asks find, not find_open as the window actions here do.
  return windows_.find(label) != nullptr;
}

std::expected<void, std::string> Shell::show_window(std::string_view label) {
  return with_window(windows_, label,
                     [this](ShellWindow& window) { show_web_window(window, command_context()); });
}

std::expected<void, std::string> Shell::hide_window(std::string_view label) {
  return with_window(windows_, label, [](ShellWindow& window) { hide_web_window(window); });
}

std::expected<void, std::string> Shell::focus_window(std::string_view label) {
  return with_window(windows_, label,
                     [this](ShellWindow& window) { focus_web_window(window, command_context()); });
}

std::expected<bool, std::string> Shell::is_window_visible(std::string_view label) {
  return with_window(windows_, label, [](ShellWindow& window) {
    // Reads GTK's visible flag, which show_web_window sets only once the page is ready, so a
    // window still waiting to show reads as not visible.
    return gtk_widget_get_visible(window.window) != FALSE;
  });
}

std::expected<void, std::string> Shell::create_window(const WindowSpec& spec) {
  // The opened window itself is dropped; the caller learns only whether it opened.
  auto window = open_window(spec, "");
  if (!window) {
    return std::unexpected(window.error());
  }
  return {};
}

void Shell::quit(int status) {
  // Stored before quitting so the status is in place once the application's run returns.
  exit_status_ = status;
  g_application_quit(G_APPLICATION(application_));
}

}  // namespace vantrel
