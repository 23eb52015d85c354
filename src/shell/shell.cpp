#include "shell/shell.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/arguments.h"
#include "app/json_scan.h"
#include "config/open_url.h"
#include "config/permissions.h"
#include "shell/bridge_protocol.h"
#include "shell/page_scheme.h"
#include "shell/shell_open.h"

namespace vantrel {
namespace {

// The window manager hands the focus only to a window that claims a user action newer
// than the focused window's. A hotkey's press is taken off the root window before GDK
// sees it, so GDK claims none, and the window a hotkey opens (the selection overlay,
// which must hear Escape) would stay without the keyboard. The server's present time
// is that action's time, near enough.
void take_focus(GtkWindow* window) {
  GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(window));
  if (shown && GDK_IS_X11_WINDOW(shown))
    gtk_window_present_with_time(window, gdk_x11_get_server_time(shown));
}

constexpr char kHandlerName[] = "vantrel";

// What a GTK signal of one window needs to find it again. Windows are looked up by
// id, so a late signal of a closed window never reaches a newer one with its label.
struct WindowLink {
  Shell* shell;
  std::uint64_t id;
};

WindowLink* new_link(Shell* shell, std::uint64_t id) {
  return new WindowLink{shell, id};
}

void free_link(gpointer data, GClosure*) {
  delete static_cast<WindowLink*>(data);
}

template <typename Callback>
void connect(gpointer instance, const char* signal, Callback callback, Shell* shell,
             std::uint64_t id) {
  g_signal_connect_data(instance, signal, G_CALLBACK(callback), new_link(shell, id), free_link,
                        GConnectFlags(0));
}

bool valid_label(std::string_view label) {
  return !label.empty() && std::ranges::all_of(label, [](char c) {
    return g_ascii_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

// A page of the embedded table, never an address elsewhere.
std::expected<std::string, std::string> page_uri(std::string_view page) {
  const auto scheme_end = page.find(':');
  const auto path_start = page.find_first_of("/?#");
  if (page.starts_with("//") || (scheme_end != std::string_view::npos && scheme_end < path_start))
    return std::unexpected("window page must be a page of the program: " + std::string(page));
  while (page.starts_with('/'))
    page.remove_prefix(1);
  return std::string(kPageScheme) + "://" + std::string(kPageHost) + "/" +
         std::string(page.empty() ? "index.html" : page);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  const auto* link = static_cast<const WindowLink*>(data);
  PendingReply pending(reply, jsc_value_get_context(value));
  ShellWindow* window = link->shell->find_id(link->id);
  if (!window) {
    pending.error("the window is closed");
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    pending.error("invalid bridge request: not a JSON text");
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  link->shell->handle_request(*window, text, std::move(pending));
  g_free(text);
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
    return FALSE;
  const auto* link = static_cast<const WindowLink*>(data);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && link->shell->is_page_uri(uri))
    return FALSE;
  // Anything else leaves the program's pages: a link the user followed opens in the
  // browser when the open-URL rule allows it, and the web view stays where it is.
  webkit_policy_decision_ignore(decision);
  if (uri && webkit_navigation_action_is_user_gesture(action))
    (void)open_in_browser(uri);
  return TRUE;
}

void on_view_close(WebKitWebView*, gpointer data) {
  const auto* link = static_cast<const WindowLink*>(data);
  link->shell->close_window(link->id);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_STARTED)
    return;
  const auto* link = static_cast<const WindowLink*>(data);
  link->shell->page_load_started(link->id);
}

void on_destroy(GtkWidget*, gpointer data) {
  const auto* link = static_cast<const WindowLink*>(data);
  link->shell->window_destroyed(link->id);
}

gboolean on_map_event(GtkWidget*, GdkEvent*, gpointer data) {
  const auto* link = static_cast<const WindowLink*>(data);
  link->shell->set_mapped(link->id, true);
  return FALSE;
}

gboolean on_unmap_event(GtkWidget*, GdkEvent*, gpointer data) {
  const auto* link = static_cast<const WindowLink*>(data);
  link->shell->set_mapped(link->id, false);
  return FALSE;
}

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Shell*>(data)->view_for_automation();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  const SemanticVersion& version = shell->context().identity.version;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell->context().identity.product_name.c_str());
  webkit_application_info_set_version(info, version.major, version.minor, version.patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), data);
}

void set_cors_allowlist(WebKitWebView* view, const std::vector<std::string>& patterns) {
  std::vector<const char*> list;
  for (const std::string& pattern : patterns)
    list.push_back(pattern.c_str());
  list.push_back(nullptr);
  webkit_web_view_set_cors_allowlist(view, list.data());
}

}  // namespace

// A window the user may not resize still changes size when its page asks: GTK's own
// non-resizable mode sizes the window to its content, so the size is held by equal
// minimum and maximum hints instead, which window managers honour the same way.
void hold_size(GtkWindow* window, int width, int height) {
  GdkGeometry hints{};
  hints.min_width = hints.max_width = width;
  hints.min_height = hints.max_height = height;
  gtk_window_set_geometry_hints(window, nullptr, &hints,
                                GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

namespace {

GdkPixbuf* icon_pixbuf(const IconImage& icon) {
  return gdk_pixbuf_new_from_data(icon.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                  static_cast<int>(icon.width), static_cast<int>(icon.height),
                                  static_cast<int>(icon.width * 4), nullptr, nullptr);
}

}  // namespace

Shell::Shell(GtkApplication* application, const ShellOptions& options)
    : application_(application), options_(options) {}

Shell::~Shell() {
  while (!windows_.empty()) {
    GtkWidget* widget = windows_.back()->window;
    detach(windows_.back()->label);
    gtk_widget_destroy(widget);
  }
  if (web_context_)
    g_object_unref(web_context_);
}

std::expected<std::unique_ptr<Shell>, std::string> Shell::build(GtkApplication* application,
                                                                const ShellOptions& options) {
  if (!options.context || !options.commands || !options.command_context)
    return std::unexpected("the shell needs the configuration and the command table");
  if (!gdk_display_get_default())
    return std::unexpected("cannot open the X display");
  std::unique_ptr<Shell> shell(new Shell(application, options));
  shell->web_context_ = webkit_web_context_new();
  webkit_web_context_set_cache_model(shell->web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_page_scheme(shell->web_context_, options.context->pages);
  if (options.automation) {
    webkit_web_context_set_automation_allowed(shell->web_context_, TRUE);
    g_signal_connect(shell->web_context_, "automation-started", G_CALLBACK(on_automation_started),
                     shell.get());
  }
  if (options.context->default_icon) {
    GdkPixbuf* icon = icon_pixbuf(*options.context->default_icon);
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }
  // The program lives on without windows (the tray keeps it), until it is told to quit.
  g_application_hold(G_APPLICATION(application));
  return shell;
}

bool Shell::is_page_uri(std::string_view uri) const {
  GUri* parsed = g_uri_parse(std::string(uri).c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!parsed)
    return false;
  const char* host = g_uri_get_host(parsed);
  const bool ours = std::string_view(g_uri_get_scheme(parsed)) == kPageScheme && host &&
                    std::string_view(host) == kPageHost;
  g_uri_unref(parsed);
  return ours;
}

ShellWindow* Shell::find(std::string_view label) {
  auto found = std::ranges::find(windows_, label,
                                 [](const auto& w) -> std::string_view { return w->label; });
  return found == windows_.end() ? nullptr : found->get();
}

ShellWindow* Shell::find_id(std::uint64_t id) {
  auto found = std::ranges::find(windows_, id, [](const auto& w) { return w->id; });
  return found == windows_.end() ? nullptr : found->get();
}

std::vector<std::string> Shell::labels() const {
  std::vector<std::string> labels;
  for (const auto& window : windows_)
    labels.push_back(window->label);
  return labels;
}

WebKitWebView* Shell::view_for_automation() {
  if (ShellWindow* toolbar = find("toolbar"))
    return toolbar->view;
  return windows_.empty() ? nullptr : windows_.front()->view;
}

std::expected<ShellWindow*, std::string> Shell::make_window(const WindowSpec& spec,
                                                            std::string_view created_by) {
  if (!valid_label(spec.label)) {
    return std::unexpected("invalid window label `" + spec.label +
                           "`: use letters, digits and - / : _");
  }
  if (find(spec.label))
    return std::unexpected("a window with label `" + spec.label + "` already exists");
  auto uri = page_uri(spec.page);
  if (!uri)
    return std::unexpected(uri.error());

  auto record = std::make_unique<ShellWindow>();
  record->id = next_window_id_++;
  record->label = spec.label;
  record->created_by = created_by;
  const std::uint64_t id = record->id;

  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, spec.title.c_str());
  gtk_window_set_decorated(window, spec.decorations);
  gtk_window_set_keep_above(window, spec.always_on_top);
  gtk_window_set_keep_below(window, FALSE);
  gtk_window_set_skip_taskbar_hint(window, spec.skip_taskbar);
  gtk_window_set_focus_on_map(window, spec.focus);
  gtk_window_set_role(window, spec.label.c_str());
  if (spec.transparent) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget)))
      gtk_widget_set_visual(widget, visual);
    gtk_widget_set_app_paintable(widget, TRUE);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  for (const std::string& source : {label_script(spec.label), std::string(link_click_script())}) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName,
                                                                         nullptr);
  connect(content, "script-message-with-reply-received::vantrel", on_script_message, this, id);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager", content,
      "is-controlled-by-automation", options_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  if (spec.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  set_cors_allowlist(view, cors_allowlist_);
  record->resizable = spec.resizable;
  gtk_window_set_default_size(window, static_cast<int>(spec.width), static_cast<int>(spec.height));
  if (!spec.resizable)
    hold_size(window, static_cast<int>(spec.width), static_cast<int>(spec.height));
  if (spec.x && spec.y)
    gtk_window_move(window, static_cast<int>(*spec.x), static_cast<int>(*spec.y));
  else if (spec.centred)
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  connect(view, "decide-policy", on_decide_policy, this, id);
  connect(view, "close", on_view_close, this, id);
  connect(view, "load-changed", on_load_changed, this, id);
  connect(widget, "destroy", on_destroy, this, id);
  connect(widget, "map-event", on_map_event, this, id);
  connect(widget, "unmap-event", on_unmap_event, this, id);

  record->window = widget;
  record->view = view;
  ShellWindow* created = record.get();
  windows_.push_back(std::move(record));
  gtk_application_add_window(application_, window);

  webkit_web_view_load_uri(view, uri->c_str());
  gtk_widget_show(GTK_WIDGET(view));
  if (spec.visible) {
    gtk_widget_show(widget);
    if (spec.focus)
      take_focus(window);
  }
  return created;
}

std::expected<void, std::string> Shell::create_window(const WindowSpec& spec) {
  auto window = make_window(spec, "");
  if (!window)
    return std::unexpected(window.error());
  return {};
}

void Shell::page_load_started(std::uint64_t id) {
  ShellWindow* window = find_id(id);
  if (!window)
    return;
  // A new document registers its own listeners and says again when it is ready.
  window->page_ready = false;
  window->queued_scripts.clear();
  window->stored_payloads.clear();
  events_.forget_window(window->label);
}

void Shell::set_mapped(std::uint64_t id, bool mapped) {
  if (ShellWindow* window = find_id(id))
    window->mapped = mapped;
}

void Shell::detach(std::string_view label) {
  auto found = std::ranges::find(windows_, label,
                                 [](const auto& w) -> std::string_view { return w->label; });
  if (found == windows_.end())
    return;
  const std::string name = (*found)->label;
  const std::string creator = (*found)->created_by;
  windows_.erase(found);
  events_.forget_window(name);
  if (!creator.empty() && find(creator))
    (void)emit_to(creator, "shell://destroyed", "{\"label\":" + json_string(name) + "}");
}

void Shell::window_destroyed(std::uint64_t id) {
  if (ShellWindow* window = find_id(id))
    detach(window->label);
}

void Shell::close_window(std::uint64_t id) {
  ShellWindow* window = find_id(id);
  if (!window)
    return;
  GtkWidget* widget = window->window;
  // The label is free at once; the widget goes once the current signal (perhaps a
  // request of this very page) has returned.
  detach(window->label);
  gtk_widget_hide(widget);
  g_idle_add(
      [](gpointer data) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(data));
        return G_SOURCE_REMOVE;
      },
      widget);
}

void Shell::run_script(ShellWindow& window, const std::string& script) {
  webkit_web_view_evaluate_javascript(window.view, script.data(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void Shell::mark_ready(ShellWindow& window) {
  // Silent unless G_MESSAGES_DEBUG names the domain; the start-up benchmark reads it.
  g_log("vantrel-shell", G_LOG_LEVEL_DEBUG, "page of window %s ready", window.label.c_str());
  window.page_ready = true;
  std::vector<std::string> queued = std::move(window.queued_scripts);
  window.queued_scripts.clear();
  for (const std::string& script : queued)
    run_script(window, script);
}

void Shell::deliver(ShellWindow& window, std::string_view event,
                    const std::shared_ptr<const std::string>& payload) {
  std::string script;
  if (payload->size() <= kInlinePayloadLimit) {
    script = deliver_script(event, *payload);
  } else {
    const std::uint64_t id = next_payload_id_++;
    window.stored_payloads.emplace(id, payload);
    script = deliver_stored_script(event, id);
  }
  if (window.page_ready)
    run_script(window, script);
  else
    window.queued_scripts.push_back(std::move(script));
}

std::expected<void, std::string> Shell::emit(std::string_view event,
                                             std::string_view payload_json) {
  if (!nlohmann::json::accept(payload_json))
    return std::unexpected("event " + std::string(event) + ": the payload is not JSON");
  broadcast(event, payload_json);
  return {};
}

void Shell::broadcast(std::string_view event, std::string_view payload_json) {
  auto payload = std::make_shared<const std::string>(payload_json);
  for (const std::string& label : events_.listening_windows(event)) {
    if (ShellWindow* window = find(label))
      deliver(*window, event, payload);
  }
  for (const NativeListener& listener : events_.native_listeners(event))
    listener(*payload);
}

std::expected<void, std::string> Shell::emit_to(std::string_view target, std::string_view event,
                                                std::string_view payload_json) {
  ShellWindow* window = find(target);
  if (!window)
    return std::unexpected("window " + std::string(target) + " not found");
  auto payload = std::make_shared<const std::string>(payload_json);
  if (auto listening = events_.listening_windows(event);
      std::ranges::find(listening, window->label) != listening.end())
    deliver(*window, event, payload);
  for (const NativeListener& listener : events_.native_listeners(event))
    listener(*payload);
  return {};
}

void Shell::allow_requests_to(const std::string& pattern) {
  if (std::ranges::find(cors_allowlist_, pattern) != cors_allowlist_.end())
    return;
  cors_allowlist_.push_back(pattern);
  for (const auto& window : windows_)
    set_cors_allowlist(window->view, cors_allowlist_);
}

std::uint64_t Shell::listen(std::string_view event, NativeListener listener) {
  return events_.listen_natively(event, std::move(listener));
}

void Shell::handle_request(ShellWindow& caller, std::string_view request_text, PendingReply reply) {
  auto request = parse_bridge_request(request_text);
  if (!request) {
    reply.error(request.error());
    return;
  }
  const std::string& name = request->command;
  const char* uri = webkit_web_view_get_uri(caller.view);
  const CommandCaller who{caller.label, uri && is_page_uri(uri)};
  if (auto allowed = check_command(name, who); !allowed) {
    reply.error(allowed.error());
    return;
  }
  if (name == "__ready") {
    reply.ok("null");
    mark_ready(caller);
    return;
  }
  if (name == "__event_payload") {
    auto stored = caller.stored_payloads.end();
    std::string id_text;
    if (auto members = scan_json_object(request->arguments_json)) {
      if (const std::string_view* value = members->find("id")) {
        id_text = *value;
        if (auto id = read_u32(*value))
          stored = caller.stored_payloads.find(*id);
      }
    }
    if (stored == caller.stored_payloads.end()) {
      reply.error("event payload " + id_text + " not found");
      return;
    }
    const std::shared_ptr<const std::string> payload = stored->second;
    caller.stored_payloads.erase(stored);
    reply.ok(*payload);
    return;
  }
  if (name.starts_with("plugin:")) {
    run_shell_command(caller, name, request->arguments_json, std::move(reply));
    return;
  }
  if (name.starts_with("__")) {
    reply.error(command_not_found_text(name));
    return;
  }
  auto result =
      dispatch(*options_.commands, name, request->arguments_json, *options_.command_context);
  if (!result)
    reply.error(command_not_found_text(name));
  else if (*result)
    reply.ok(**result);
  else
    reply.error(result->error());
}

bool Shell::has_window(std::string_view label) {
  return find(label) != nullptr;
}

void Shell::quit(int status) {
  exit_status_ = status;
  g_application_quit(G_APPLICATION(application_));
}

}  // namespace vantrel
