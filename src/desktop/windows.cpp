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
  spec.label = std::string(preferences::label);
  spec.page = std::string(preferences::page);
  spec.title = std::string(preferences::title);
  spec.width = preferences::width;
  spec.height = preferences::height;
  spec.resizable = preferences::resizable;
  return spec;
}

std::vector<PageTraits> window_traits() {
  WindowTraits selection_overlay;
  // The overlay lies over the whole monitor and shows the screen as it was when it
  // appeared, which its capture is cut from; it must hear the Escape of a quick hand
  // too. It runs in the web process of the page that opens it (the toolbar's, idle
  // while the overlay shows): starting a process of its own was most of the time from
  // the hotkey to the overlay on screen.
  selection_overlay.shows_screen_beneath = true;
  selection_overlay.holds_keyboard = true;
  selection_overlay.shares_opener_process = true;
  // Accelerated compositing costs a view about 40 MB more over its processes (a bare
  // window holds 219 MB with it and 183 MB without, bench/shell_bench.mjs), and the
  // dashboard's web process 70-100 MB (bench/dashboard_bench.mjs). Painted so, a
  // transparent page keeps what it drew before wherever it now draws less (the
  // overlay's last selection, a button's hover on the toolbar), so those keep it.
  WindowTraits opaque_without_canvas;
  opaque_without_canvas.paints_without_gpu = true;
  // Each editor starts a web process of its own, and with accelerated compositing
  // that process first builds the software GPU's shaders, most of its start on a
  // busy machine: without it an editor shows its capture in about two thirds of the
  // time. Its page is opaque, and its canvas is drawn the same either way.
  WindowTraits editor;
  editor.paints_without_gpu = true;
  return {{"overlay.html", selection_overlay},
          {"settings.html", opaque_without_canvas},
          {"dashboard.html", opaque_without_canvas},
          {"index.html", editor}};
}

}  // namespace vantrel
