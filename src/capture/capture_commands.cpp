#include "capture/capture_commands.h"

#include "capture/clipboard.h"
#include "capture/export.h"
#include "capture/region.h"
#include "capture/screen.h"
#include "capture/window.h"
#include "commands/file_grants.h"

namespace vantrel {
namespace {

// Stand-ins for a context built without a screen or clipboard, so the commands
// answer with their usual texts instead of touching a null pointer.
class NoScreen final : public ScreenSource {
 public:
  std::expected<std::vector<Monitor>, std::string> list_monitors() override { return missing(); }
  std::expected<RgbaImage, std::string> capture_monitor_image(const Monitor&) override {
    return missing();
  }
  std::expected<std::vector<WindowInfo>, std::string> list_windows() override { return missing(); }
  std::expected<RgbaImage, std::string> capture_window_image(const WindowInfo&) override {
    return missing();
  }

 private:
  // Every method fails with this one text, so a caller sees the same reason whichever capture it
  // tried.
  static std::unexpected<std::string> missing() {
    return std::unexpected<std::string>("no screen is available");
  }
};

class NoClipboard final : public ClipboardWriter {
 public:
  std::expected<RgbaImage, std::string> decode_image(const Bytes&) override { return missing(); }
  std::expected<void, std::string> write_image(const RgbaImage&) override { return missing(); }

 private:
  static std::unexpected<std::string> missing() {
    return std::unexpected<std::string>("no clipboard is available");
  }
};

ScreenSource& screen_of(CommandContext& context) {
  static NoScreen none;
  return context.screen != nullptr ? *context.screen : none;
}

ClipboardWriter& clipboard_of(CommandContext& context) {
  static NoClipboard none;
  return context.clipboard != nullptr ? *context.clipboard : none;
}

}  // namespace

std::vector<Command> capture_commands() {
  return {
      make_command(
          "capture_region",
          [](CommandContext& context, std::uint32_t x, std::uint32_t y, std::uint32_t width,
             std::uint32_t height) -> CommandAnswer {
            const Region asked{x, y, width, height};
            // While the frozen picture can still be had, the region is cut from it, so it holds
            // what the user saw while dragging; the lock keeps that picture alive through the cut.
            if (auto frozen = context.frozen_screen.lock()) {
              return reply(capture_frozen_region(*frozen, asked));
            }
            return reply(capture_region(screen_of(context), asked));
          },
          Required<std::uint32_t>{"x", read_u32}, Required<std::uint32_t>{"y", read_u32},
          Required<std::uint32_t>{"width", read_u32}, Required<std::uint32_t>{"height", read_u32}),
      make_command("capture_fullscreen",
                   [](CommandContext& context) -> CommandAnswer {
                     return reply(capture_fullscreen(screen_of(context)));
                   }),
      make_command("capture_active_window",
                   [](CommandContext& context) -> CommandAnswer {
                     return reply(capture_active_window(screen_of(context)));
                   }),
      make_command(
          "copy_image_to_clipboard",
          [](CommandContext& context, Bytes png_bytes) -> CommandResult {
            return reply(copy_image_to_clipboard(clipboard_of(context), png_bytes));
          },
          Required<Bytes>{"pngBytes", read_bytes}),
      make_command(
          "save_capture_to_file",
          [](CommandContext& context, std::uint64_t window, Bytes png_bytes,
             std::string path) -> CommandResult {
            // A page writes only where the user pointed the save dialog of its window,
            // once for each time it did.
            if (!context.file_grants || !context.file_grants->take_save(window, path)) {
              // Nothing is written and no folder is created for a refused path.
              return std::unexpected("Failed to save file: " + path +
                                     ": the save dialog did not choose this path in this window");
            }
            return reply(save_capture_to_file(png_bytes, path));
          },
          CallingWindow{}, Required<Bytes>{"pngBytes", read_bytes},
          Required<std::string>{"path", read_text}),
  };
}

}  // namespace vantrel
