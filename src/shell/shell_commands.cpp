// The shell's own commands, called by pages as "plugin:<group>|<command>" once the
// permission check has let them through: one table per group, keyed by the names of
// the permission table. Then the window operations that the native handlers reach
// through ShellHandle.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <span>

#include "json/json_text.h"
#include "shell/bridge_protocol.h"
#include "shell/dialogs.h"
#include "shell/monitors.h"
#include "shell/notifications.h"
#include "shell/shell.h"
#include "shell/shell_arguments.h"
#include "shell/shell_open.h"
#include "shell/web_window.h"

namespace vantrel {
namespace {

using Clock = std::chrono::steady_clock;

// The X server and the window manager apply moves, resizes and maps when they get to
// them; an operation answers once the window shows the change, or after this long.
constexpr auto settle_limit = std::chrono::milliseconds(1000);

struct ShellCall {
  Shell& shell;
  ShellWindow& caller;
  const ShellArguments& arguments;
  PendingReply reply;
};

struct ShellCommand {
  std::string_view name;
  void (*run)(ShellCall& call);
};

GtkWindow* gtk(ShellWindow& window) {
  return GTK_WINDOW(window.window);
}

int scale_of(ShellWindow& window) {
  return gtk_widget_get_scale_factor(window.window);
}

// The window with its frame, in logical pixels.
GdkRectangle outer_frame(ShellWindow& window) {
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

struct Settling {
  Shell* shell;
  std::uint64_t window_id;
  std::function<bool(ShellWindow&)> settled;
  PendingReply reply;
  Clock::time_point deadline;
};

// Answers null once `settled` holds for the window (polled, since the change arrives
// as X events the main loop has yet to read), or when the time is up.
void answer_when(ShellCall& call, ShellWindow& window, std::function<bool(ShellWindow&)> settled) {
  gdk_display_flush(gdk_display_get_default());
  if (settled(window)) {
    call.reply.ok("null");
    return;
  }
  auto* state = new Settling{&call.shell, window.id, std::move(settled), std::move(call.reply),
                             Clock::now() + settle_limit};
  g_timeout_add(
      10,
      [](gpointer data) -> gboolean {
        auto* state = static_cast<Settling*>(data);
        ShellWindow* window = state->shell->windows().find_id(state->window_id);
        if (window && !state->settled(*window) && Clock::now() < state->deadline) {
          return G_SOURCE_CONTINUE;
        }
        if (window) {
          state->reply.ok("null");
        } else {
          state->reply.error("the window closed before the change took effect");
        }
        delete state;
        return G_SOURCE_REMOVE;
      },
      state);
}

std::string point_json(int x, int y) {
  return "{\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) + "}";
}

std::string size_json(int width, int height) {
  return "{\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) + "}";
}

std::string labels_json(const std::vector<std::string>& labels) {
  std::string out = "[";
  for (std::size_t i = 0; i < labels.size(); ++i) {
    out += (i ? "," : "") + json_quoted(labels[i]);
  }
  return out + "]";
}

// Commands on one window by label; an unknown label is named in the refusal.
template <void (*command)(ShellCall&, ShellWindow&)>
void on_window(ShellCall& call) {
  auto label = call.arguments.text("label");
  if (!label) {
    call.reply.error(label.error());
    return;
  }
  ShellWindow* window = call.shell.windows().find(*label);
  if (!window) {
    call.reply.error(window_not_found_text(*label));
    return;
  }
  command(call, *window);
}

void show(ShellCall& call, ShellWindow& window) {
  show_web_window(window, call.shell.screen());
  answer_when(call, window, [](ShellWindow& w) { return w.mapped; });
}

void hide(ShellCall& call, ShellWindow& window) {
  hide_web_window(window);
  answer_when(call, window, [](ShellWindow& w) { return !w.mapped; });
}

void set_focus(ShellCall& call, ShellWindow& window) {
  focus_web_window(window, call.shell.screen());
  answer_when(call, window,
              [](ShellWindow& w) { return !w.mapped || gtk_window_is_active(gtk(w)); });
}

void close(ShellCall& call, ShellWindow& window) {
  call.reply.ok("null");
  call.shell.close_window(window.id);
}

void move_to(ShellCall& call, ShellWindow& window, int x, int y) {
  window.kept_place.reset();
  gtk_window_move(gtk(window), x, y);
  answer_when(call, window, [x, y](ShellWindow& w) {
    const GdkRectangle frame = outer_frame(w);
    return !w.mapped || (frame.x == x && frame.y == y);
  });
}

void center(ShellCall& call, ShellWindow& window) {
  GdkWindow* gdk_window = gtk_widget_get_window(window.window);
  if (!gdk_window || !window.mapped) {
    window.kept_place.reset();
    gtk_window_set_position(gtk(window), GTK_WIN_POS_CENTER);
    call.reply.ok("null");
    return;
  }
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_display_get_default(), gdk_window);
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  const GdkRectangle frame = outer_frame(window);
  move_to(call, window, area.x + (area.width - frame.width) / 2,
          area.y + (area.height - frame.height) / 2);
}

void is_visible(ShellCall& call, ShellWindow& window) {
  call.reply.ok(gtk_widget_get_visible(window.window) ? "true" : "false");
}

void set_size(ShellCall& call, ShellWindow& window) {
  auto width = call.arguments.window_size("width", scale_of(window));
  auto height = width ? call.arguments.window_size("height", scale_of(window))
                      : std::unexpected(width.error());
  if (!height) {
    call.reply.error(height.error());
    return;
  }
  const int w = *width;
  const int h = *height;
  if (!window.resizable) {
    hold_size(gtk(window), w, h);
  }
  gtk_window_resize(gtk(window), w, h);
  answer_when(call, window, [w, h](ShellWindow& s) {
    int current_width = 0, current_height = 0;
    gtk_window_get_size(gtk(s), &current_width, &current_height);
    return !s.mapped || (current_width == w && current_height == h);
  });
}

void set_position(ShellCall& call, ShellWindow& window) {
  auto x = call.arguments.window_position("x", scale_of(window));
  auto y = x ? call.arguments.window_position("y", scale_of(window)) : std::unexpected(x.error());
  if (!y) {
    call.reply.error(y.error());
    return;
  }
  move_to(call, window, *x, *y);
}

void outer_position(ShellCall& call, ShellWindow& window) {
  const GdkRectangle frame = outer_frame(window);
  call.reply.ok(point_json(frame.x * scale_of(window), frame.y * scale_of(window)));
}

void outer_size(ShellCall& call, ShellWindow& window) {
  const GdkRectangle frame = outer_frame(window);
  call.reply.ok(size_json(frame.width * scale_of(window), frame.height * scale_of(window)));
}

void scale_factor(ShellCall& call, ShellWindow& window) {
  call.reply.ok(std::to_string(scale_of(window)));
}

void set_always_on_top(ShellCall& call, ShellWindow& window) {
  auto value = call.arguments.boolean("value");
  if (!value) {
    call.reply.error(value.error());
    return;
  }
  gtk_window_set_keep_above(gtk(window), *value);
  answer_when(call, window, [above = *value](ShellWindow& s) {
    GdkWindow* gdk_window = gtk_widget_get_window(s.window);
    return !s.mapped || !gdk_window ||
           ((gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ABOVE) != 0) == above;
  });
}

void all_windows(ShellCall& call) {
  call.reply.ok(labels_json(call.shell.windows().labels()));
}

void primary_monitor_of_display(ShellCall& call) {
  auto monitor = primary_monitor(call.shell.screen());
  call.reply.ok(monitor ? to_json_text(*monitor) : "null");
}

struct Notice {
  Shell* shell;
  std::uint64_t caller_id;
  std::string event;
  JsonWithBytes payload;
};

// After the reply: the page learns of the window only once its request has resolved.
void notify_later(ShellCall& call, std::string event, std::string payload_json) {
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* notice = static_cast<Notice*>(data);
        if (ShellWindow* caller = notice->shell->windows().find_id(notice->caller_id)) {
          (void)notice->shell->emit_to(caller->label, notice->event, std::move(notice->payload));
        }
        delete notice;
        return G_SOURCE_REMOVE;
      },
      new Notice{&call.shell, call.caller.id, std::move(event), {std::move(payload_json), {}}});
}

void create_webview_window(ShellCall& call) {
  auto spec = read_window_spec(call.arguments, scale_of(call.caller));
  if (!spec) {
    call.reply.error(spec.error());
    return;
  }
  auto created = call.shell.open_window(*spec, call.caller.label);
  call.reply.ok("null");
  const std::string label_json = json_quoted(spec->label);
  if (created) {
    notify_later(call, "shell://created", "{\"label\":" + label_json + "}");
  } else {
    notify_later(call, "shell://error",
                 "{\"label\":" + label_json + ",\"error\":" + json_quoted(created.error()) + "}");
  }
}

bool valid_event_name(std::string_view event) {
  return !event.empty() && std::ranges::all_of(event, [](char c) {
    return g_ascii_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

std::expected<std::string, std::string> event_name(const ShellArguments& arguments) {
  auto event = arguments.text("event");
  if (event && !valid_event_name(*event)) {
    return std::unexpected("invalid event name " + *event);
  }
  return event;
}

// Emits carry the payload through as text: it may be megabytes of bytes.
void emit(ShellCall& call) {
  auto event = event_name(call.arguments);
  if (!event) {
    call.reply.error(event.error());
    return;
  }
  call.shell.events().broadcast(*event, call.arguments.payload());
  call.reply.ok("null");
}

void emit_to(ShellCall& call) {
  auto event = event_name(call.arguments);
  auto target = event ? call.arguments.text("target") : std::unexpected(event.error());
  auto sent = target ? call.shell.emit_to(*target, *event, call.arguments.payload())
                     : std::unexpected(target.error());
  if (sent) {
    call.reply.ok("null");
  } else {
    call.reply.error(sent.error());
  }
}

void listen(ShellCall& call) {
  auto event = event_name(call.arguments);
  if (!event) {
    call.reply.error(event.error());
    return;
  }
  call.reply.ok(std::to_string(call.shell.events().listen(call.caller.label, *event)));
}

void unlisten(ShellCall& call) {
  auto event = event_name(call.arguments);
  auto id = event ? call.arguments.number("id") : std::unexpected(event.error());
  if (!id) {
    call.reply.error(id.error());
    return;
  }
  call.shell.events().unlisten(call.caller.label, *event, static_cast<std::uint64_t>(*id));
  call.reply.ok("null");
}

void open_dialog(ShellCall& call) {
  run_open_dialog(gtk(call.caller), call.arguments.object("options"), std::move(call.reply));
}

void save_dialog(ShellCall& call) {
  run_save_dialog(gtk(call.caller), call.arguments.object("options"), std::move(call.reply));
}

void open_link(ShellCall& call) {
  auto path = call.arguments.text("path");
  auto opened = path ? open_in_browser(*path) : std::unexpected(path.error());
  if (opened) {
    call.reply.ok("null");
  } else {
    call.reply.error(opened.error());
  }
}

// Desktop notifications on this platform need no permission of their own.
void permission_granted(ShellCall& call) {
  call.reply.ok("true");
}

void permission_state(ShellCall& call) {
  call.reply.ok("\"granted\"");
}

void notify(ShellCall& call) {
  const nlohmann::json options =
      call.arguments.raw("options") ? call.arguments.object("options") : call.arguments.whole();
  send_notification(G_APPLICATION(call.shell.application()), call.arguments.command(), options,
                    std::move(call.reply));
}

void version(ShellCall& call) {
  call.reply.ok(json_quoted(to_text(call.shell.context().identity.version)));
}

void product_name(ShellCall& call) {
  call.reply.ok(json_quoted(call.shell.context().identity.product_name));
}

void identifier(ShellCall& call) {
  call.reply.ok(json_quoted(call.shell.context().identity.identifier));
}

constexpr ShellCommand window_commands[] = {
    {"plugin:window|center", on_window<center>},
    {"plugin:window|close", on_window<close>},
    {"plugin:window|get_all_windows", all_windows},
    {"plugin:window|hide", on_window<hide>},
    {"plugin:window|is_visible", on_window<is_visible>},
    {"plugin:window|outer_position", on_window<outer_position>},
    {"plugin:window|outer_size", on_window<outer_size>},
    {"plugin:window|primary_monitor", primary_monitor_of_display},
    {"plugin:window|scale_factor", on_window<scale_factor>},
    {"plugin:window|set_always_on_top", on_window<set_always_on_top>},
    {"plugin:window|set_focus", on_window<set_focus>},
    {"plugin:window|set_position", on_window<set_position>},
    {"plugin:window|set_size", on_window<set_size>},
    {"plugin:window|show", on_window<show>},
};

constexpr ShellCommand webview_commands[] = {
    {"plugin:webview|create_webview_window", create_webview_window},
    {"plugin:webview|get_all_webviews", all_windows},
    {"plugin:webview|webview_close", on_window<close>},
};

constexpr ShellCommand event_commands[] = {
    {"plugin:event|emit", emit},
    {"plugin:event|emit_to", emit_to},
    {"plugin:event|listen", listen},
    {"plugin:event|unlisten", unlisten},
};

constexpr ShellCommand dialog_commands[] = {
    {"plugin:dialog|open", open_dialog},
    {"plugin:dialog|save", save_dialog},
};

constexpr ShellCommand shell_group_commands[] = {
    {"plugin:shell|open", open_link},
};

constexpr ShellCommand notification_commands[] = {
    {"plugin:notification|is_permission_granted", permission_granted},
    {"plugin:notification|notify", notify},
    {"plugin:notification|permission_state", permission_state},
    {"plugin:notification|request_permission", permission_state},
    {"plugin:notification|show", notify},
};

constexpr ShellCommand app_commands[] = {
    {"plugin:app|identifier", identifier},
    {"plugin:app|name", product_name},
    {"plugin:app|shell_version", version},
    {"plugin:app|version", version},
};

std::string unavailable_text(std::string_view name) {
  return std::string(name) + " is not available on this desktop";
}

struct CommandGroup {
  std::string_view prefix;
  std::span<const ShellCommand> commands;
  // The refusal of a granted name the group does not implement.
  std::string (*unknown)(std::string_view name);
};

constexpr CommandGroup command_groups[] = {
    {"plugin:window|", window_commands, command_not_found_text},
    {"plugin:webview|", webview_commands, command_not_found_text},
    {"plugin:event|", event_commands, command_not_found_text},
    {"plugin:dialog|", dialog_commands, command_not_found_text},
    {"plugin:shell|", shell_group_commands, command_not_found_text},
    {"plugin:notification|", notification_commands, unavailable_text},
    {"plugin:app|", app_commands, command_not_found_text},
};

}  // namespace

void Shell::run_shell_command(ShellWindow& caller, const std::string& name,
                              std::string_view arguments_json, std::vector<BytePart> argument_bytes,
                              PendingReply reply) {
  auto arguments = ShellArguments::read(name, arguments_json, std::move(argument_bytes));
  if (!arguments) {
    reply.error(arguments.error());
    return;
  }
  for (const CommandGroup& group : command_groups) {
    if (!name.starts_with(group.prefix)) {
      continue;
    }
    auto found = std::ranges::find(group.commands, std::string_view(name), &ShellCommand::name);
    if (found == group.commands.end()) {
      reply.error(group.unknown(name));
      return;
    }
    ShellCall call{*this, caller, *arguments, std::move(reply)};
    found->run(call);
    return;
  }
  reply.error(command_not_found_text(name));
}

std::expected<void, std::string> Shell::show_window(std::string_view label) {
  ShellWindow* window = windows_.find(label);
  if (!window) {
    return std::unexpected(window_not_found_text(label));
  }
  show_web_window(*window, screen());
  return {};
}

std::expected<void, std::string> Shell::hide_window(std::string_view label) {
  ShellWindow* window = windows_.find(label);
  if (!window) {
    return std::unexpected(window_not_found_text(label));
  }
  hide_web_window(*window);
  return {};
}

std::expected<void, std::string> Shell::focus_window(std::string_view label) {
  ShellWindow* window = windows_.find(label);
  if (!window) {
    return std::unexpected(window_not_found_text(label));
  }
  focus_web_window(*window, screen());
  return {};
}

std::expected<bool, std::string> Shell::is_window_visible(std::string_view label) {
  ShellWindow* window = windows_.find(label);
  if (!window) {
    return std::unexpected(window_not_found_text(label));
  }
  return gtk_widget_get_visible(window->window) != FALSE;
}

}  // namespace vantrel
