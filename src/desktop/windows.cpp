#include "desktop/windows.h"

#include <string>

namespace vantrel {

bool bring_forward(ShellHandle& shell, std::string_view label) {
  if (!shell.has_window(label)) {
    return false;
  }
  (void)shell.show_window(label);
  (void)shell.focus_window(label);
  return true;
}

WindowSpec toolbar_window(bool visible) {
  WindowSpec spec;
  spec.label = std::string(toolbar_label);
  spec.page = "toolbar.html";
  spec.title = "Vantrel";
  spec.width = 340;
  spec.height = 52;
  spec.resizable = false;
  spec.decorations = false;
  spec.transparent = true;
  spec.always_on_top = true;
  spec.skip_taskbar = true;
  spec.visible = visible;
  return spec;
}

WindowSpec preferences_window() {
  WindowSpec spec;
  spec.label = std::string(preferences_label);
  spec.page = "settings.html";
  spec.title = "Vantrel Preferences";
  spec.width = 500;
  spec.height = 600;
  spec.resizable = false;
  return spec;
}

}  // namespace vantrel
