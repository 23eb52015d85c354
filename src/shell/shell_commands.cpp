// The shell's own commands, called by pages as "plugin:<group>|<command>" once the
// permission check has let them through, and the window operations that the native
// handlers reach through ShellHandle.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>

#include "json/json_scan.h"
#include "shell/bridge_protocol.h"
#include "shell/dialogs.h"
#include "shell/monitors.h"
#include "shell/notifications.h"
#include "shell/shell.h"
#include "shell/shell_open.h"

namespace vantrel {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// The X server and the window manager apply moves, resizes and maps when they get to
// them; an operation answers once the window shows the change, or after this long.
constexpr auto kSettleLimit = std::chrono::milliseconds(1000);

class Arguments {
 public:
  Arguments(std::string_view command, Json json) : command_(command), json_(std::move(json)) {}

  const Json& json() const { return json_; }

  std::expected<std::string, std::string> text(const char* key) const {
    auto found = member(key);
    if (!found || !found->is_string())
      return std::unexpected(invalid(key, "expected a string"));
    return found->get<std::string>();
  }
  std::expected<double, std::string> number(const char* key) const {
    auto found = member(key);
    if (!found || !found->is_number())
      return std::unexpected(invalid(key, "expected a number"));
    return found->get<double>();
  }
  std::expected<bool, std::string> boolean(const char* key) const {
    auto found = member(key);
    if (!found || !found->is_boolean())
      return std::unexpected(invalid(key, "expected a boolean"));
    return found->get<bool>();
  }
  const Json* member(const char* key) const {
    if (!json_.is_object())
      return nullptr;
    auto found = json_.find(key);
    return found == json_.end() ? nullptr : &*found;
  }
  std::string invalid(const char* key, const char* reason) const {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
           "`: " + reason;
  }

 private:
  std::string_view command_;
  Json json_;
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
void answer_when(Shell& shell, ShellWindow& window, std::function<bool(ShellWindow&)> settled,
                 PendingReply reply) {
  gdk_display_flush(gdk_display_get_default());
  if (settled(window)) {
    reply.ok("null");
    return;
  }
  auto* state = new Settling{&shell, window.id, std::move(settled), std::move(reply),
                             Clock::now() + kSettleLimit};
  g_timeout_add(
      10,
      [](gpointer data) -> gboolean {
        auto* state = static_cast<Settling*>(data);
        ShellWindow* window = state->shell->find_id(state->window_id);
        if (window && !state->settled(*window) && Clock::now() < state->deadline)
          return G_SOURCE_CONTINUE;
        if (window)
          state->reply.ok("null");
        else
          state->reply.error("the window closed before the change took effect");
        delete state;
        return G_SOURCE_REMOVE;
      },
      state);
}

void show(Shell& shell, ShellWindow& window, PendingReply reply) {
  gtk_widget_show(window.window);
  answer_when(
      shell, window, [](ShellWindow& w) { return w.mapped; }, std::move(reply));
}

void hide(Shell& shell, ShellWindow& window, PendingReply reply) {
  gtk_widget_hide(window.window);
  answer_when(
      shell, window, [](ShellWindow& w) { return !w.mapped; }, std::move(reply));
}

void set_size(Shell& shell, ShellWindow& window, int width, int height, PendingReply reply) {
  if (!window.resizable)
    hold_size(gtk(window), width, height);
  gtk_window_resize(gtk(window), width, height);
  answer_when(
      shell, window,
      [width, height](ShellWindow& w) {
        int current_width = 0, current_height = 0;
        gtk_window_get_size(GTK_WINDOW(w.window), &current_width, &current_height);
        return !w.mapped || (current_width == width && current_height == height);
      },
      std::move(reply));
}

void move_to(Shell& shell, ShellWindow& window, int x, int y, PendingReply reply) {
  gtk_window_move(gtk(window), x, y);
  answer_when(
      shell, window,
      [x, y](ShellWindow& w) {
        const GdkRectangle frame = outer_frame(w);
        return !w.mapped || (frame.x == x && frame.y == y);
      },
      std::move(reply));
}

void center(Shell& shell, ShellWindow& window, PendingReply reply) {
  GdkWindow* gdk_window = gtk_widget_get_window(window.window);
  if (!gdk_window || !window.mapped) {
    gtk_window_set_position(gtk(window), GTK_WIN_POS_CENTER);
    reply.ok("null");
    return;
  }
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_display_get_default(), gdk_window);
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  const GdkRectangle frame = outer_frame(window);
  move_to(shell, window, area.x + (area.width - frame.width) / 2,
          area.y + (area.height - frame.height) / 2, std::move(reply));
}

std::string point_json(int x, int y) {
  return "{\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) + "}";
}

std::string size_json(int width, int height) {
  return "{\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) + "}";
}

std::string labels_json(const std::vector<std::string>& labels) {
  std::string out = "[";
  for (std::size_t i = 0; i < labels.size(); ++i)
    out += (i ? "," : "") + json_string(labels[i]);
  return out + "]";
}

bool valid_event_name(std::string_view event) {
  return !event.empty() && std::ranges::all_of(event, [](char c) {
    return g_ascii_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

std::expected<WindowSpec, std::string> read_window_options(const Arguments& arguments) {
  const Json* options = arguments.member("options");
  if (!options || !options->is_object())
    return std::unexpected(arguments.invalid("options", "expected an object"));
  const Arguments fields("plugin:webview|create_webview_window", *options);
  WindowSpec spec;
  auto label = fields.text("label");
  if (!label)
    return std::unexpected(label.error());
  spec.label = *label;
  const auto text = [&](const char* key, std::string& into) -> std::expected<void, std::string> {
    const Json* value = fields.member(key);
    if (!value || value->is_null())
      return {};
    if (!value->is_string())
      return std::unexpected(fields.invalid(key, "expected a string"));
    into = value->get<std::string>();
    return {};
  };
  const auto number = [&](const char* key, auto& into) -> std::expected<void, std::string> {
    const Json* value = fields.member(key);
    if (!value || value->is_null())
      return {};
    if (!value->is_number())
      return std::unexpected(fields.invalid(key, "expected a number"));
    into = value->get<double>();
    return {};
  };
  const auto flag = [&](const char* key, bool& into) -> std::expected<void, std::string> {
    const Json* value = fields.member(key);
    if (!value || value->is_null())
      return {};
    if (!value->is_boolean())
      return std::unexpected(fields.invalid(key, "expected a boolean"));
    into = value->get<bool>();
    return {};
  };
  spec.page = "index.html";
  for (auto result :
       {text("url", spec.page), text("title", spec.title), number("width", spec.width),
        number("height", spec.height), number("x", spec.x), number("y", spec.y),
        flag("center", spec.centred), flag("resizable", spec.resizable),
        flag("decorations", spec.decorations), flag("transparent", spec.transparent),
        flag("alwaysOnTop", spec.always_on_top), flag("skipTaskbar", spec.skip_taskbar),
        flag("focus", spec.focus), flag("visible", spec.visible)}) {
    if (!result)
      return std::unexpected(result.error());
  }
  if (spec.width <= 0 || spec.height <= 0)
    return std::unexpected(arguments.invalid("options", "width and height must be positive"));
  return spec;
}

struct Notice {
  Shell* shell;
  std::uint64_t caller_id;
  std::string event;
  std::string payload;
};

// After the reply: the page learns of the window only once its request has resolved.
void notify_later(Shell& shell, ShellWindow& caller, std::string event, std::string payload) {
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* notice = static_cast<Notice*>(data);
        if (ShellWindow* caller = notice->shell->find_id(notice->caller_id))
          (void)notice->shell->emit_to(caller->label, notice->event, notice->payload);
        delete notice;
        return G_SOURCE_REMOVE;
      },
      new Notice{&shell, caller.id, std::move(event), std::move(payload)});
}

}  // namespace

void Shell::run_shell_command(ShellWindow& caller, const std::string& name,
                              std::string_view arguments_json, PendingReply reply) {
  const std::string_view command = std::string_view(name).substr(name.find('|') + 1);
  const std::string_view group = std::string_view(name).substr(
      7, name.find('|') == std::string::npos ? 0 : name.find('|') - 7);

  // Emits carry the payload through as text: it may be megabytes of bytes.
  if (group == "event" && (command == "emit" || command == "emit_to")) {
    auto members = scan_json_object(arguments_json);
    if (!members) {
      reply.error(members.error());
      return;
    }
    const auto text_of = [&](const char* key) -> std::expected<std::string, std::string> {
      const std::string_view* value = members->find(key);
      const Json parsed = value ? Json::parse(*value, nullptr, false) : Json();
      if (!parsed.is_string())
        return std::unexpected("invalid args `" + std::string(key) + "` for command `" + name +
                               "`: expected a string");
      return parsed.get<std::string>();
    };
    auto event = text_of("event");
    if (!event || !valid_event_name(*event)) {
      reply.error(event ? "invalid event name " + *event : event.error());
      return;
    }
    const std::string_view* payload = members->find("payload");
    const std::string_view payload_json = payload ? *payload : std::string_view("null");
    std::expected<void, std::string> sent;
    if (command == "emit") {
      broadcast(*event, payload_json);
    } else {
      auto target = text_of("target");
      sent = target ? emit_to(*target, *event, payload_json) : std::unexpected(target.error());
    }
    if (sent)
      reply.ok("null");
    else
      reply.error(sent.error());
    return;
  }

  Json parsed = Json::parse(arguments_json, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    reply.error("invalid args for command `" + name + "`: expected an object");
    return;
  }
  const Arguments arguments(name, std::move(parsed));

  // Commands on one window by label; an unknown label is named in the error.
  const auto target = [&]() -> std::expected<ShellWindow*, std::string> {
    auto label = arguments.text("label");
    if (!label)
      return std::unexpected(label.error());
    ShellWindow* window = find(*label);
    if (!window)
      return std::unexpected("window " + *label + " not found");
    return window;
  };

  if (group == "event") {
    auto event = arguments.text("event");
    if (!event || !valid_event_name(*event)) {
      reply.error(event ? "invalid event name " + *event : event.error());
      return;
    }
    if (command == "listen") {
      reply.ok(std::to_string(events_.listen(caller.label, *event)));
      return;
    }
    if (command == "unlisten") {
      auto id = arguments.number("id");
      if (!id) {
        reply.error(id.error());
        return;
      }
      events_.unlisten(caller.label, *event, static_cast<std::uint64_t>(*id));
      reply.ok("null");
      return;
    }
  }

  if (group == "webview" && command == "create_webview_window") {
    auto spec = read_window_options(arguments);
    if (!spec) {
      reply.error(spec.error());
      return;
    }
    auto created = make_window(*spec, caller.label);
    reply.ok("null");
    const std::string label_json = json_string(spec->label);
    if (created)
      notify_later(*this, caller, "shell://created", "{\"label\":" + label_json + "}");
    else
      notify_later(*this, caller, "shell://error",
                   "{\"label\":" + label_json + ",\"error\":" + json_string(created.error()) + "}");
    return;
  }

  if ((group == "window" && command == "get_all_windows") ||
      (group == "webview" && command == "get_all_webviews")) {
    reply.ok(labels_json(labels()));
    return;
  }

  if (group == "window" && command == "primary_monitor") {
    auto monitor = primary_monitor();
    reply.ok(monitor ? to_json_text(*monitor) : "null");
    return;
  }

  if ((group == "window" &&
       (command == "show" || command == "hide" || command == "set_focus" || command == "close" ||
        command == "center" || command == "is_visible" || command == "set_size" ||
        command == "set_position" || command == "outer_position" || command == "outer_size" ||
        command == "scale_factor" || command == "set_always_on_top")) ||
      (group == "webview" && command == "webview_close")) {
    auto window = target();
    if (!window) {
      reply.error(window.error());
      return;
    }
    ShellWindow& w = **window;
    if (command == "show") {
      show(*this, w, std::move(reply));
    } else if (command == "hide") {
      hide(*this, w, std::move(reply));
    } else if (command == "set_focus") {
      gtk_window_present(gtk(w));
      answer_when(
          *this, w,
          [](ShellWindow& s) { return !s.mapped || gtk_window_is_active(GTK_WINDOW(s.window)); },
          std::move(reply));
    } else if (command == "close" || command == "webview_close") {
      reply.ok("null");
      close_window(w.id);
    } else if (command == "center") {
      center(*this, w, std::move(reply));
    } else if (command == "is_visible") {
      reply.ok(gtk_widget_get_visible(w.window) ? "true" : "false");
    } else if (command == "set_size") {
      auto width = arguments.number("width");
      auto height = arguments.number("height");
      if (!width || !height || *width <= 0 || *height <= 0) {
        reply.error(!width    ? width.error()
                    : !height ? height.error()
                              : arguments.invalid("width", "sizes must be positive"));
        return;
      }
      set_size(*this, w, static_cast<int>(*width), static_cast<int>(*height), std::move(reply));
    } else if (command == "set_position") {
      auto x = arguments.number("x");
      auto y = arguments.number("y");
      if (!x || !y) {
        reply.error(!x ? x.error() : y.error());
        return;
      }
      move_to(*this, w, static_cast<int>(*x), static_cast<int>(*y), std::move(reply));
    } else if (command == "outer_position") {
      const GdkRectangle frame = outer_frame(w);
      reply.ok(point_json(frame.x * scale_of(w), frame.y * scale_of(w)));
    } else if (command == "outer_size") {
      const GdkRectangle frame = outer_frame(w);
      reply.ok(size_json(frame.width * scale_of(w), frame.height * scale_of(w)));
    } else if (command == "scale_factor") {
      reply.ok(std::to_string(scale_of(w)));
    } else if (command == "set_always_on_top") {
      auto value = arguments.boolean("value");
      if (!value) {
        reply.error(value.error());
        return;
      }
      gtk_window_set_keep_above(gtk(w), *value);
      answer_when(
          *this, w,
          [above = *value](ShellWindow& s) {
            GdkWindow* gdk_window = gtk_widget_get_window(s.window);
            return !s.mapped || !gdk_window ||
                   ((gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ABOVE) != 0) == above;
          },
          std::move(reply));
    }
    return;
  }

  if (group == "dialog" && (command == "open" || command == "save")) {
    const Json* options = arguments.member("options");
    const Json dialog_options = options ? *options : Json::object();
    if (command == "open")
      run_open_dialog(gtk(caller), dialog_options, std::move(reply));
    else
      run_save_dialog(gtk(caller), dialog_options, std::move(reply));
    return;
  }

  if (group == "shell" && command == "open") {
    auto path = arguments.text("path");
    if (!path) {
      reply.error(path.error());
      return;
    }
    if (auto opened = open_in_browser(*path); !opened)
      reply.error(opened.error());
    else
      reply.ok("null");
    return;
  }

  if (group == "notification") {
    run_notification_command(G_APPLICATION(application_), command, arguments.json(),
                             std::move(reply));
    return;
  }

  if (group == "app") {
    const Identity& identity = context().identity;
    if (command == "version" || command == "shell_version") {
      reply.ok(json_string(to_text(identity.version)));
      return;
    }
    if (command == "name") {
      reply.ok(json_string(identity.product_name));
      return;
    }
    if (command == "identifier") {
      reply.ok(json_string(identity.identifier));
      return;
    }
  }

  reply.error(command_not_found_text(name));
}

std::expected<void, std::string> Shell::show_window(std::string_view label) {
  ShellWindow* window = find(label);
  if (!window)
    return std::unexpected("window " + std::string(label) + " not found");
  gtk_widget_show(window->window);
  return {};
}

std::expected<void, std::string> Shell::hide_window(std::string_view label) {
  ShellWindow* window = find(label);
  if (!window)
    return std::unexpected("window " + std::string(label) + " not found");
  gtk_widget_hide(window->window);
  return {};
}

std::expected<void, std::string> Shell::focus_window(std::string_view label) {
  ShellWindow* window = find(label);
  if (!window)
    return std::unexpected("window " + std::string(label) + " not found");
  gtk_window_present(gtk(*window));
  return {};
}

std::expected<bool, std::string> Shell::is_window_visible(std::string_view label) {
  ShellWindow* window = find(label);
  if (!window)
    return std::unexpected("window " + std::string(label) + " not found");
  return gtk_widget_get_visible(window->window) != FALSE;
}

}  // namespace vantrel
