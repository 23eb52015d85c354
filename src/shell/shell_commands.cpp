// The shell's own commands, called by pages as "plugin:<group>|<command>" once the
// permission check has let them through.
#include "shell/shell_commands.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>

#include "commands/file_grants.h"
#include "config/permissions.h"
#include "json/json_text.h"
#include "platform/linux/gdk_monitors.h"
#include "shell/dialogs.h"
#include "shell/notifications.h"
#include "shell/shell.h"
#include "shell/shell_open.h"
#include "shell/web_window.h"
#include "shell_core/shell_arguments.h"

namespace vantrel {
namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::ordered_json;

// The X server and the window manager apply moves, resizes and maps when they get to
// them; an operation answers once the window shows the change, or after this long.
constexpr auto settle_limit = std::chrono::milliseconds(1000);

GtkWindow* gtk(ShellWindow& window) {
  return GTK_WINDOW(window.window);
}

// The window with its frame, in logical pixels.
GdkRectangle outer_frame(ShellWindow& window) {
  // Without a GdkWindow or before mapping there is no frame to measure, so the position and size
  // GTK holds for the window are used instead.
  GdkRectangle frame{};
  GdkWindow* gdk_window = gtk_widget_get_window(window.window);
  if (gdk_window && window.mapped) {
    gdk_window_get_frame_extents(gdk_window, &frame);
  } else {
    gtk_window_get_position(gtk(window), &frame.x, &frame.y);
    gtk_window_get_size(gtk(window), &frame.width, &frame.height);
  }
  return frame;
}

// Heap state owned by the polling timeout and deleted when the timeout ends. It keeps the window's
// id rather than a pointer, so a window closed meanwhile shows up as a failed lookup.
struct Settling {
  Shell* shell;
  std::uint64_t window_id;
  std::function<bool(ShellWindow&)> settled;
  PendingReply reply;
  Clock::time_point deadline;
};

// Answers null once `settled` holds for the window (polled, since the change arrives
// as X events the main loop has yet to read), or when the time is up.
ShellAnswer answer_when(Shell& shell, ShellCall& call, ShellWindow& window,
                        std::function<bool(ShellWindow&)> settled) {
  // Pushes the queued requests to the X server before the first check, so that the change can
  // start arriving.
  gdk_display_flush(gdk_display_get_default());
  // A change already visible is answered at once, and no timer is set.
  if (settled(window)) {
    return Json(nullptr);
  }
  // The reply moves out of `call` into the timer's state. Returning `answered_later` leaves
  // answering to the timer.
  auto* state = new Settling{&shell, window.id, std::move(settled), std::move(call.reply),
                             Clock::now() + settle_limit};
  // Checks every 10 ms, so it runs about 100 times at most before the 1000 ms deadline.
  g_timeout_add(
      10,
      [](gpointer data) -> gboolean {
        auto* state = static_cast<Settling*>(data);
        ShellWindow* window = state->shell->windows().find_id(state->window_id);
        if (window && !state->settled(*window) && Clock::now() < state->deadline) {
          return G_SOURCE_CONTINUE;
        }
        if (window) {
          // A window that never settled is still answered with null once the deadline passes, so
          // the page cannot tell a timeout from success.
          state->reply.ok(to_json_text(nullptr));
        } else {
          state->reply.error("the window closed before the change took effect");
        }
        delete state;
        return G_SOURCE_REMOVE;
      },
      state);
  return answered_later;
}

// The settle test compares the frame's top-left corner in logical pixels. An unmapped window
// counts as settled at once, since it has no frame to compare.
ShellAnswer move_to(Shell& shell, ShellCall& call, ShellWindow& window, int x, int y) {
  window.kept_place.reset();
  window.returning_to.reset();
  gtk_window_move(gtk(window), x, y);
  return answer_when(shell, call, window, [x, y](ShellWindow& w) {
    const GdkRectangle frame = outer_frame(w);
    return !w.mapped || (frame.x == x && frame.y == y);
  });
}

// Heap state owned by the idle callback. The caller is kept by id, so an event for a caller that
// has closed is dropped.
struct Notice {
  Shell* shell;
  std::uint64_t caller_id;
  std::string event;
  JsonWithBytes payload;
};

// After the reply: the page learns of the window only once its request has resolved.
void notify_later(Shell& shell, const ShellCall& call, std::string_view event,
                  const Json& payload) {
  // The idle callback runs on a later turn of the main loop, after the command's reply has gone.
  // The result of `emit` is ignored.
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* notice = static_cast<Notice*>(data);
        if (ShellWindow* caller = notice->shell->windows().find_id(notice->caller_id)) {
          (void)notice->shell->emit(notice->event, std::move(notice->payload),
                                    EventTarget{caller->label});
        }
        delete notice;
        return G_SOURCE_REMOVE;
      },
      new Notice{&shell, call.caller.id, std::string(event), {compact_json(payload), {}}});
}

nlohmann::ordered_json monitor_json(const MonitorInfo& monitor) {
  return {{"name", monitor.name},
          {"position", {{"x", monitor.x}, {"y", monitor.y}}},
          {"size", {{"width", monitor.width}, {"height", monitor.height}}},
          {"scaleFactor", monitor.scale_factor}};
}

// A command on the window named by the argument "label", at that window's scale.
struct WindowCall {
  // References into the running command. They are valid only while that command is being handled.
  ShellCall& call;
  ShellWindow& window;
  int scale;
};
using WindowCommand = CommandFor<WindowCall, ShellAnswer>;

// GTK's integer scale factor, which converts between logical and physical pixels.
int scale_of(ShellWindow& window) {
  return gtk_widget_get_scale_factor(window.window);
}

ShellAnswer show(Shell& shell, WindowCall& on) {
  show_web_window(on.window, shell.command_context());
  return answer_when(shell, on.call, on.window, [](ShellWindow& w) { return w.mapped; });
}

ShellAnswer hide(Shell& shell, WindowCall& on) {
  hide_web_window(on.window);
  return answer_when(shell, on.call, on.window, [](ShellWindow& w) { return !w.mapped; });
}

ShellAnswer set_focus(Shell& shell, WindowCall& on) {
  focus_web_window(on.window, shell.command_context());
  return answer_when(shell, on.call, on.window,
                     [](ShellWindow& w) { return !w.mapped || gtk_window_is_active(gtk(w)); });
}

// Answered before the window goes: the caller may be the window itself.
ShellAnswer close_now(Shell& shell, WindowCall& on) {
  // Returning `answered_later` afterwards keeps the caller from sending a second reply.
  on.call.reply.ok(to_json_text(nullptr));
  shell.close_window(on.window.id);
  return answered_later;
}

ShellAnswer center(Shell& shell, WindowCall& on) {
  ShellWindow& window = on.window;
  GdkWindow* gdk_window = gtk_widget_get_window(window.window);
  // An unmapped window is centred at once with its client size, without a frame, and is answered
  // without waiting.
  if (!gdk_window || !window.mapped) {
    window.kept_place.reset();
    int width = 0;
    int height = 0;
    gtk_window_get_size(gtk(window), &width, &height);
    centre_on_primary_monitor(gtk(window), width, height, shell.command_context().screen);
    return Json(nullptr);
  }
  // Centres the frame on the work area of the monitor the window is on. For example, with a work
  // area at x = 0 that is 1920 wide and a frame 800 wide, the frame moves to x = 560. The halving
  // truncates.
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_display_get_default(), gdk_window);
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  const GdkRectangle frame = outer_frame(window);
  return move_to(shell, on.call, window, area.x + (area.width - frame.width) / 2,
                 area.y + (area.height - frame.height) / 2);
}

ShellAnswer set_size(Shell& shell, WindowCall& on, int width, int height) {
  ShellWindow& window = on.window;
  if (!window.resizable) {
    // A window that is not resizable gets `hold_size` first, before the resize.
    hold_size(gtk(window), width, height);
  }
  gtk_window_resize(gtk(window), width, height);
  // Unlike `move_to`, this compares GTK's window size, not the frame's size.
  return answer_when(shell, on.call, window, [width, height](ShellWindow& s) {
    int current_width = 0, current_height = 0;
    gtk_window_get_size(gtk(s), &current_width, &current_height);
    return !s.mapped || (current_width == width && current_height == height);
  });
}

ShellAnswer set_always_on_top(Shell& shell, WindowCall& on, bool above) {
  gtk_window_set_keep_above(gtk(on.window), above);
  return answer_when(shell, on.call, on.window, [above](ShellWindow& s) {
    GdkWindow* gdk_window = gtk_widget_get_window(s.window);
    // Settled once GDK's ABOVE state matches the request, or when there is no mapped window to
    // check.
    return !s.mapped || !gdk_window ||
           ((gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ABOVE) != 0) == above;
  });
}

ShellAnswer outer_position(Shell&, WindowCall& on) {
  const GdkRectangle frame = outer_frame(on.window);
  // Converts logical pixels to physical ones. A frame at x = 100 on a scale-2 window answers 200.
  return Json{{"x", frame.x * on.scale}, {"y", frame.y * on.scale}};
}

ShellAnswer outer_size(Shell&, WindowCall& on) {
  const GdkRectangle frame = outer_frame(on.window);
  return Json{{"width", frame.width * on.scale}, {"height", frame.height * on.scale}};
}

// Where the pointer is now, in physical pixels at the calling window's scale. A page's
// own screen coordinates of a pointer event lag behind its window while it moves.
ShellAnswer cursor_position(ShellCall& call) {
  GdkDisplay* display = gtk_widget_get_display(call.caller.window);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  double x = 0, y = 0;
  // The pointer's screen position in logical pixels.
  gdk_device_get_position_double(pointer, nullptr, &x, &y);
  const int scale = scale_of(call.caller);
  // Rounds to the nearest pixel. For example, 100.4 at scale 2 is 200.8 and answers 201.
  return Json{{"x", std::lround(x * scale)}, {"y", std::lround(y * scale)}};
}

ShellAnswer create_webview_window(Shell& shell, ShellCall& call, const WindowSpec& spec) {
  const auto open = [&]() -> std::expected<ShellWindow*, std::string> {
    // The page's right to open this label is checked before any window is made.
    if (auto allowed = check_window_opening(call.caller.label, spec.label); !allowed) {
      return std::unexpected(allowed.error());
    }
    return shell.open_window(spec, call.caller.label);
  };
  auto created = open();
  // The request itself always answers null. Success or failure reaches the caller afterwards as
  // `window_created_event` or `window_error_event`.
  if (created) {
    notify_later(shell, call, window_created_event, Json{{"label", spec.label}});
  } else {
    notify_later(shell, call, window_error_event,
                 Json{{"label", spec.label}, {"error", created.error()}});
  }
  return Json(nullptr);
}

// A page's emit carries the payload through as text: it may be megabytes of bytes.
ShellAnswer emit_from_page(Shell& shell, ShellCall& call, std::string_view event,
                           std::optional<std::string> payload, EventTarget target) {
  // An absent payload is sent as JSON null. Whatever byte parts came with the call go with the
  // event.
  auto sent = shell.emit(event,
                         JsonWithBytes{payload ? std::move(*payload) : to_json_text(nullptr),
                                       std::move(call.payload_bytes)},
                         target);
  if (!sent) {
    return std::unexpected(sent.error());
  }
  return Json(nullptr);
}

}  // namespace

ShellCommands shell_commands(Shell& shell) {
  // Finds the window, then reads the arguments after the label at its scale; an
  // unknown label is named in the refusal.
  const auto on_window = [&shell](std::string_view name, auto body, auto... arguments) {
    // The command that reads the arguments after the label and hands them, with the WindowCall, to
    // `body`.
    const WindowCommand on = make_command<WindowCommand>(
        name,
        [&shell, body](WindowCall& call, auto... values) {
          return body(shell, call, std::move(values)...);
        },
        arguments...);
    const NullIfAbsent<std::string> label{"label", read_shell_string};
    return ShellCommand{
        name,
        [&shell, on, label, name](const ArgumentRequest& request, ShellCall& call) -> ShellAnswer {
          // The label is read and checked first. Only then is the window it names looked up.
          auto read = label.read(request);
          if (!read) {
            return std::unexpected(read.error());
          }
          // Asked before the window is looked for: a page learns nothing of windows it
          // may not touch.
          if (auto allowed =
                  check_window_operation(call.caller.label, name.substr(name.find('|') + 1), *read);
              !allowed) {
            return std::unexpected(allowed.error());
          }
          auto window = shell.windows().find_open(*read);
          if (!window) {
            return std::unexpected(window.error());
          }
          // The scale is the target window's, not the caller's. The remaining arguments are then
          // read at that scale.
          WindowCall on_call{call, **window, scale_of(**window)};
          return on.run(request, on_call);
        }};
  };
  // Used by both "get_all_windows" and "get_all_webviews".
  const auto labels = [&shell](ShellCall&) -> ShellAnswer {
    return Json(shell.windows().labels());
  };
  // Used by both "shell_version" and "version".
  const auto version = [&shell](ShellCall&) -> ShellAnswer {
    return Json(to_text(shell.context().identity.version));
  };
  // Desktop notifications on this platform need no permission of their own.
  const auto granted = [](ShellCall&) -> ShellAnswer { return Json("granted"); };
  const auto notify = [&shell](std::string_view name) {
    return make_command<ShellCommand>(
        name,
        [&shell, name](ShellCall& call, const nlohmann::json& notification) -> ShellAnswer {
          // The command name is passed on, so "notify" and "show" reach `send_notification`
          // differently named. The reply moves along with it.
          send_notification(G_APPLICATION(shell.application()), name, notification,
                            std::move(call.reply));
          return answered_later;
        },
        Whole<nlohmann::json>{read_notification});
  };
  // Answered when the user closes the dialog. What the user chose there is what the
  // calling window may then import or write (see FileGrants), while the window lives.
  const auto dialog = [&shell](std::string_view name, auto run, auto grant) {
    return make_command<ShellCommand>(
        name,
        [&shell, run, grant](ShellCall& call, const nlohmann::json& options) -> ShellAnswer {
          // The caller is kept by id. A grant is made only if FileGrants exists and the window is
          // still open when the user has chosen.
          const std::uint64_t window = call.caller.id;
          auto chosen = [&shell, grant, window](const std::vector<std::string>& paths,
                                                bool folders) {
            FileGrants* grants = shell.command_context().file_grants;
            if (grants && shell.windows().find_id(window)) {
              grant(*grants, window, paths, folders);
            }
          };
          // The dialog owns the reply and answers when the user closes it.
          run(gtk(call.caller), options, std::move(chosen), std::move(call.reply));
          return answered_later;
        },
        NullIfAbsent<nlohmann::json>{"options", read_options});
  };
  // One event-name reader shared by the four event commands.
  const auto event = EventName{};
  return ShellCommands({
      on_window("plugin:window|center", center),
      on_window("plugin:window|close", close_now),
      make_command<ShellCommand>("plugin:window|cursor_position", cursor_position),
      make_command<ShellCommand>("plugin:window|get_all_windows", labels),
      on_window("plugin:window|hide", hide),
      on_window("plugin:window|is_visible",
                [](Shell&, WindowCall& on) -> ShellAnswer {
                  // GTK's visible flag, answered at once. It is not the mapped state that `show`
                  // and `hide` wait for.
                  return Json(gtk_widget_get_visible(on.window.window) != FALSE);
                }),
      on_window("plugin:window|outer_position", outer_position),
      on_window("plugin:window|outer_size", outer_size),
      make_command<ShellCommand>("plugin:window|primary_monitor",
                                 [&shell](ShellCall&) -> ShellAnswer {
                                   auto monitor = primary_monitor(shell.command_context().screen);
                                   // Null when no primary monitor is found.
                                   return monitor ? monitor_json(*monitor) : Json(nullptr);
                                 }),
      on_window("plugin:window|scale_factor",
                [](Shell&, WindowCall& on) -> ShellAnswer { return Json(on.scale); }),
      on_window("plugin:window|set_always_on_top", set_always_on_top,
                NullIfAbsent<bool>{"value", read_shell_boolean}),
      on_window("plugin:window|set_focus", set_focus),
      on_window(
          "plugin:window|set_position",
          [](Shell& shell, WindowCall& on, int x, int y) {
            // The x and y arrive already range-checked as positions at the target window's scale.
            return move_to(shell, on.call, on.window, x, y);
          },
          WindowMeasure{"x", Measure::position}, WindowMeasure{"y", Measure::position}),
      on_window("plugin:window|set_size", set_size, WindowMeasure{"width", Measure::size},
                WindowMeasure{"height", Measure::size}),
      on_window("plugin:window|show", show),

      make_command<ShellCommand>(
          "plugin:webview|create_webview_window",
          [&shell](ShellCall& call, const WindowSpec& spec) {
            // The WindowSpec is read by `WindowOptions` before this runs.
            return create_webview_window(shell, call, spec);
          },
          WindowOptions{}),
      make_command<ShellCommand>("plugin:webview|get_all_webviews", labels),
      on_window("plugin:webview|webview_close", close_now),

      make_command<ShellCommand>(
          "plugin:event|emit",
          [&shell](ShellCall& call, const std::string& name,
                   std::optional<std::string> payload) -> ShellAnswer {
            // With no target given, the event goes to every window.
            return emit_from_page(shell, call, name, std::move(payload), every_window);
          },
          event, Optional<std::string>{"payload", read_json_value}),
      make_command<ShellCommand>(
          "plugin:event|emit_to",
          [&shell](ShellCall& call, const std::string& name, const std::string& target,
                   std::optional<std::string> payload) -> ShellAnswer {
            return emit_from_page(shell, call, name, std::move(payload), EventTarget{target});
          },
          event, NullIfAbsent<std::string>{"target", read_shell_string},
          Optional<std::string>{"payload", read_json_value}),
      make_command<ShellCommand>(
          "plugin:event|listen",
          [&shell](ShellCall& call, const std::string& name) -> ShellAnswer {
            // Listeners are kept per caller label, and the answer is what `listen` returns.
            return Json(shell.events().listen(call.caller.label, name));
          },
          event),
      make_command<ShellCommand>(
          "plugin:event|unlisten",
          [&shell](ShellCall& call, const std::string& name, const JsonNumber& id) -> ShellAnswer {
            // The JSON number is cast to the listener id.
            shell.events().unlisten(call.caller.label, name, static_cast<std::uint64_t>(id.value));
            return Json(nullptr);
          },
          event, NullIfAbsent<JsonNumber>{"id", read_shell_number}),

      dialog("plugin:dialog|open", run_open_dialog,
             [](FileGrants& grants, std::uint64_t window, const std::vector<std::string>& paths,
                bool folders) {
               // `folders` decides whether the chosen paths are granted as folders or as files for
               // import.
               if (folders) {
                 grants.grant_import_folders(window, paths);
               } else {
                 grants.grant_import_files(window, paths);
               }
             }),
      dialog(
          "plugin:dialog|save",
          [saved = std::make_shared<SaveFolder>()](GtkWindow* parent, const nlohmann::json& options,
                                                   DialogChosen chosen, PendingReply reply) {
            // The SaveFolder is made once, when the commands are built, so every save dialog of
            // every window shares it.
            run_save_dialog(parent, options, saved, std::move(chosen), std::move(reply));
          },
          [](FileGrants& grants, std::uint64_t window, const std::vector<std::string>& paths,
             bool) {
            // Each chosen path gets its own save grant.
            for (const std::string& path : paths) {
              grants.grant_save(window, path);
            }
          }),

      make_command<ShellCommand>(
          "plugin:shell|open",
          [](ShellCall&, const std::string& path) -> ShellAnswer {
            // A failure to open the path becomes the command's refusal.
            auto opened = open_in_browser(path);
            if (!opened) {
              return std::unexpected(opened.error());
            }
            return Json(nullptr);
          },
          NullIfAbsent<std::string>{"path", read_shell_string}),

      make_command<ShellCommand>("plugin:notification|is_permission_granted",
                                 [](ShellCall&) -> ShellAnswer { return Json(true); }),
      notify("plugin:notification|notify"),
      make_command<ShellCommand>("plugin:notification|permission_state", granted),
      make_command<ShellCommand>("plugin:notification|request_permission", granted),
      notify("plugin:notification|show"),

      make_command<ShellCommand>("plugin:app|identifier",
                                 [&shell](ShellCall&) -> ShellAnswer {
                                   // The identifier from the shell's identity.
                                   return Json(shell.context().identity.identifier);
                                 }),
      make_command<ShellCommand>("plugin:app|name",
                                 [&shell](ShellCall&) -> ShellAnswer {
                                   // The product name from the shell's identity.
                                   return Json(shell.context().identity.product_name);
                                 }),
      make_command<ShellCommand>("plugin:app|shell_version", version),
      make_command<ShellCommand>("plugin:app|version", version),
  });
}

}  // namespace vantrel
