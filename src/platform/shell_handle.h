#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// How a new window looks. Sizes and positions are logical pixels; an absent
// position lets the window system place it unless `centred` is set.
struct WindowSpec {
  std::string label;
  std::string page;  // a path of the embedded page table, with its query: "index.html?mode=multi"
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> x;
  std::optional<double> y;
  bool centred = false;
  bool resizable = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool visible = true;
  bool focus = true;
};

// Who hears an event besides the native listeners: every window that listens to it,
// or only the window labelled `window`.
struct EventTarget {
  std::optional<std::string_view> window;
};
inline constexpr EventTarget every_window{};

// What the program's own native handlers (tray, hotkeys, second launch, links) may
// ask of the shell. Windows are found by label; every operation on a missing
// window fails with a text.
class ShellHandle {
 public:
  virtual ~ShellHandle() = default;

  // Sends an event to `target` and to native listeners; refused when the name is not
  // one the shell accepts, the payload is not JSON or the target window is missing.
  virtual std::expected<void, std::string> emit(std::string_view event,
                                                std::string_view payload_json,
                                                EventTarget target) = 0;

  virtual bool has_window(std::string_view label) = 0;
  virtual std::expected<void, std::string> show_window(std::string_view label) = 0;
  virtual std::expected<void, std::string> hide_window(std::string_view label) = 0;
  virtual std::expected<void, std::string> focus_window(std::string_view label) = 0;
  virtual std::expected<bool, std::string> is_window_visible(std::string_view label) = 0;
  virtual std::expected<void, std::string> create_window(const WindowSpec& spec) = 0;

  // Ends the event loop; the process then exits with `status`.
  virtual void quit(int status) = 0;
};

}  // namespace vantrel
