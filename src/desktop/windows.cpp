#include "desktop/windows.h"

namespace vantrel {

WindowSpec toolbar_window(bool visible) {
  WindowSpec spec;
  spec.label = "toolbar";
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
  spec.label = "settings";
  spec.page = "settings.html";
  spec.title = "Vantrel Preferences";
  spec.width = 500;
  spec.height = 600;
  spec.resizable = false;
  return spec;
}

}  // namespace vantrel
