/*
 * Builds and runs the GTK and WebKitGTK side of the program: build prepares one web context
 * (storage, proxies, the page scheme, the byte carrier, automation) that every window opened
 * through open_window shares. Windows are kept by label and by id in windows_. Requests of their
 * pages reach route_request through page_request, and events go out through emit, which also wakes
 * pages left ended. Page loads, mapping, navigation and web-process ends come back through the
 * WebWindowOwner callbacks. Pages whose process ended wait in reloads_ and are loaded again one at
 * a time by load_waiting_pages and its timer, all on the GTK main thread.
 */
#include "shell/shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/file_grants.h"
#include "config/permissions.h"
#include "json/json_text.h"
#include "shell/page_scheme.h"
#include "shell/shell_commands.h"
#include "shell/uncomposited.h"
#include "shell_core/bridge_protocol.h"
#include "shell_core/network_proxy.h"

namespace vantrel {
namespace {

// Wraps the icon's RGBA bytes without copying them and with no destroy function, so the pixbuf
// reads icon.pixels for as long as it lives. Each row is four bytes a pixel, so a 256-pixel-wide
// icon has 1024-byte rows.
GdkPixbuf* icon_pixbuf(const IconImage& icon) {
  return gdk_pixbuf_new_from_data(icon.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                  static_cast<int>(icon.width), static_cast<int>(icon.height),
                                  static_cast<int>(icon.width * 4), nullptr, nullptr);
}

// The folder of the carrier's page end: beside the program in the build, under the
// library folder once installed. Without it byte values cross the bridge as text.
std::optional<std::string> carrier_folder() {
  // Finds the program's own file through the /proc link; without it there is no folder to look
  // beside.
  gchar* program = g_file_read_link("/proc/self/exe", nullptr);
  if (!program) {
    return std::nullopt;
  }
  gchar* folder = g_path_get_dirname(program);
  g_free(program);
  std::optional<std::string> found;
  // Both candidates are checked in order and the first holding a regular carrier file wins, so the
  // build folder comes before the installed one. Every candidate built is still freed.
  for (const char* below : {"web-extensions", VANTREL_CARRIER_INSTALLED}) {
    gchar* candidate = g_build_filename(folder, below, nullptr);
    gchar* file = g_build_filename(candidate, VANTREL_CARRIER_FILE, nullptr);
    if (!found && g_file_test(file, G_FILE_TEST_IS_REGULAR)) {
      found = candidate;
    }
    g_free(file);
    g_free(candidate);
  }
  g_free(folder);
  return found;
}

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Shell*>(data)->view_for_automation();
}

// Names the program and its version to the driving session, then lets it ask for a view, which
// view_for_automation picks; the info object is released once the session has it.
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

// The hosts the user told the desktop to reach past its proxy, when the desktop's own
// settings name that proxy; a system without the desktop's schema has none.
std::vector<std::string> desktop_ignore_hosts() {
  // The schema is looked up recursively in the default source; a missing source or schema gives an
  // empty list.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      source ? g_settings_schema_source_lookup(source, "org.gnome.system.proxy", TRUE) : nullptr;
  if (!schema) {
    return {};
  }
  std::vector<std::string> hosts;
  if (g_settings_schema_has_key(schema, "mode") &&
      g_settings_schema_has_key(schema, "ignore-hosts")) {
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    gchar* mode = g_settings_get_string(settings, "mode");
    // The ignore list is read only in manual mode; in any other mode no hosts are taken.
    if (std::string_view(mode) == "manual") {
      gchar** ignore = g_settings_get_strv(settings, "ignore-hosts");
      for (gchar** host = ignore; *host; ++host) {
        hosts.emplace_back(*host);
      }
      g_strfreev(ignore);
    }
    g_free(mode);
    g_object_unref(settings);
  }
  g_settings_schema_unref(schema);
  return hosts;
}

// The system's proxy settings as they stand at start (the environment's cannot change
// later), given to the web views with loopback past every proxy.
void keep_loopback_past_proxies(WebKitWebsiteDataManager* website_data) {
  GProxyResolver* resolver = g_proxy_resolver_get_default();
  std::vector<SchemeProxy> system;
  for (const char* scheme : {"http", "https"}) {
    const std::string probe = std::string(scheme) + "://" + std::string(proxy_probe_host) + "/";
    gchar** answer = g_proxy_resolver_lookup(resolver, probe.c_str(), nullptr, nullptr);
    system.push_back({scheme, answer && answer[0] ? answer[0] : "direct://"});
    g_strfreev(answer);
  }
  // The lower-case no_proxy is preferred, then NO_PROXY; neither set gives an empty string.
  const char* no_proxy = g_getenv("no_proxy") ? g_getenv("no_proxy") : g_getenv("NO_PROXY");
  const auto settings = proxy_settings_keeping_loopback_direct(system, desktop_ignore_hosts(),
                                                               no_proxy ? no_proxy : "");
  // With no settings returned, the data manager keeps WebKit's default proxy mode.
  if (!settings) {
    return;
  }
  // WebKit takes a null-terminated array of C strings. These point into settings, which outlives
  // the call.
  std::vector<const gchar*> ignore_hosts;
  for (const std::string& host : settings->ignore_hosts) {
    ignore_hosts.push_back(host.c_str());
  }
  ignore_hosts.push_back(nullptr);
  WebKitNetworkProxySettings* proxy =
      webkit_network_proxy_settings_new(nullptr, ignore_hosts.data());
  for (const SchemeProxy& scheme : settings->proxies) {
    webkit_network_proxy_settings_add_proxy_for_scheme(proxy, scheme.scheme.c_str(),
                                                       scheme.proxy.c_str());
  }
  // Custom mode with the proxy object built above, which is the caller's to free afterwards.
  webkit_website_data_manager_set_network_proxy_settings(website_data,
                                                         WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
  webkit_network_proxy_settings_free(proxy);
}

WebKitWebsiteDataManager* website_data_manager(const ShellOptions& options) {
  // WebKit stores on disk only when both folders are given. One folder alone gives the ephemeral
  // manager, which keeps nothing after the program ends.
  WebKitWebsiteDataManager* website_data =
      options.web_data_folder && options.web_cache_folder
          ? webkit_website_data_manager_new("base-data-directory", options.web_data_folder->c_str(),
                                            "base-cache-directory",
                                            options.web_cache_folder->c_str(), nullptr)
          : webkit_website_data_manager_new_ephemeral();
  keep_loopback_past_proxies(website_data);
  return website_data;
}

}  // namespace

// Members are built in declaration order, so the workers routes_ refers to already exist. Each
// routed callback looks its window up by label again and does nothing if the window has closed
// meanwhile. A command for a closed window is then answered by the dropped PendingReply's own
// error.
Shell::Shell(GtkApplication* application, const ShellOptions& options)
    : application_(application),
      options_(options),
      events_([this](std::string_view label, const std::string& script) {
        if (ShellWindow* window = windows_.find(label)) {
          run_page_script(*window, script);
        }
      }),
      commands_(shell_commands(*this)),
      routes_{events_,
              *options.commands,
              *options.command_context,
              workers_,
              keyring_worker_,
              library_worker_,
              [this](const RequestCaller& caller, const std::string& name,
                     std::string_view arguments_json, std::vector<BytePart> argument_bytes,
                     PendingReply reply) {
                if (ShellWindow* window = windows_.find(caller.label)) {
                  run_shell_command(commands_, name, *window,
                                    gtk_widget_get_scale_factor(window->window), arguments_json,
                                    std::move(argument_bytes), std::move(reply));
                }
              },
              [this](const RequestCaller& caller) {
                if (ShellWindow* window = windows_.find(caller.label)) {
                  mark_page_ready(*window, command_context());
                }
              },
              [this](const RequestCaller& caller) {
                if (ShellWindow* window = windows_.find(caller.label)) {
                  page_painted(window->window);
                }
              }} {}

// Removes the reload timer so its callback cannot reach a destroyed shell, then takes the windows
// newest first. Each is detached before its widget is destroyed, so window_destroyed no longer
// finds it. The web context is released only after every view is gone.
Shell::~Shell() {
  if (reload_timer_) {
    g_source_remove(reload_timer_);
  }
  while (ShellWindow* last = windows_.newest()) {
    GtkWidget* widget = last->window;
    detach(last->label);
    gtk_widget_destroy(widget);
  }
  if (web_context_) {
    g_object_unref(web_context_);
  }
}

std::expected<std::unique_ptr<Shell>, std::string> Shell::build(GtkApplication* application,
                                                                const ShellOptions& options) {
  if (!options.context || !options.commands || !options.command_context) {
    return std::unexpected("the shell needs the configuration and the command table");
  }
  if (!gdk_display_get_default()) {
    return std::unexpected("cannot open the X display");
  }
  // Built with new, as the constructor is private to build.
  std::unique_ptr<Shell> shell(new Shell(application, options));
  // The web processes inherit it. Where a view composites (the toolbar, whose
  // transparency needs it, and the overlay in its process), its layers are painted
  // on the CPU instead of through the software GPU, whose shaders and buffers held
  // about 30 MB of the idle toolbar's web process; the compositing stays as it was.
  // A value already set is left to whoever set it.
  g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
  // The context takes its own hold on the data manager, so the local reference is dropped at once.
  WebKitWebsiteDataManager* website_data = website_data_manager(options);
  shell->web_context_ = webkit_web_context_new_with_website_data_manager(website_data);
  g_object_unref(website_data);
  // The cache model that caches least.
  webkit_web_context_set_cache_model(shell->web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_page_scheme(shell->web_context_, options.context->pages);
  if (auto carrier = carrier_folder()) {
    webkit_web_context_set_web_extensions_directory(shell->web_context_, carrier->c_str());
    const std::string origin = std::string(page_scheme_name) + "://" + std::string(page_host) + "/";
    webkit_web_context_set_web_extensions_initialization_user_data(
        shell->web_context_, g_variant_new_string(origin.c_str()));
  } else {
    std::fprintf(stderr, "%s is missing: byte values cross the page bridge as text\n",
                 VANTREL_CARRIER_FILE);
  }
  if (options.automation) {
    webkit_web_context_set_automation_allowed(shell->web_context_, TRUE);
    g_signal_connect(shell->web_context_, "automation-started", G_CALLBACK(on_automation_started),
                     shell.get());
  }
  // GTK keeps its own reference to the default icon, so the local one is dropped; the pixbuf still
  // borrows the context's icon pixels.
  if (options.context->default_icon) {
    GdkPixbuf* icon = icon_pixbuf(*options.context->default_icon);
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }
  // The program lives on without windows (the tray keeps it), until it is told to quit.
  g_application_hold(G_APPLICATION(application));
  return shell;
}

// The library worker gets the whole grace and the others only what is left before the same
// deadline, never below zero. With 2000 ms, a library stop taking 1500 ms leaves 500 ms for the
// picture workers and the remainder for the keyring. All three are stopped even when an earlier
// one did not end, and the result is true only if all three ended.
bool Shell::stop_workers(std::chrono::milliseconds grace) {
  const auto deadline = std::chrono::steady_clock::now() + grace;
  const auto left = [deadline] {
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now()),
                    std::chrono::milliseconds{0});
  };
  const bool library_ended = library_worker_.stop(grace);
  const bool pictures_ended = workers_.stop(left());
  const bool keyring_ended = keyring_worker_.stop(left());
  return library_ended && pictures_ended && keyring_ended;
}

void Shell::hide_all_windows() {
  for (const std::string& label : windows_.labels()) {
    if (ShellWindow* window = windows_.find(label)) {
      hide_web_window(*window);
    }
  }
  // Flushes so the hides reach the display server now rather than at the next main-loop turn.
  gdk_display_flush(gdk_display_get_default());
}

void Shell::allow_requests_only_to(const std::optional<std::string>& pattern) {
  std::vector<std::string> allowlist;
  if (pattern) {
    allowlist.push_back(*pattern);
  }
  // An unchanged list touches no view. Otherwise the new list, empty when there is no pattern,
  // goes to every open window; open_window passes cors_allowlist_ to windows opened later.
  if (allowlist == cors_allowlist_) {
    return;
  }
  cors_allowlist_ = std::move(allowlist);
  for (const std::string& label : windows_.labels()) {
    set_cors_allowlist(windows_.find(label)->view, cors_allowlist_);
  }
}

WebKitWebView* Shell::view_for_automation() {
  // The configured window's view is preferred; failing that, the oldest window's; with no windows,
  // null.
  if (ShellWindow* driven = windows_.find(options_.automation_window)) {
    return driven->view;
  }
  ShellWindow* first = windows_.oldest();
  return first ? first->view : nullptr;
}

std::expected<ShellWindow*, std::string> Shell::open_window(const WindowSpec& spec,
                                                            std::string_view created_by) {
  auto window = open_web_window(
      windows_, spec, created_by,
      WebWindowSetup{application_, web_context_, options_.automation, cors_allowlist_,
                     traits_for_page(options_.window_traits, spec.page), command_context().screen},
      *this);
  // Listeners hear of the window only once it has opened; a failure returns its error untouched.
  if (window) {
    events_.window_opened(spec.label);
  }
  return window;
}

void Shell::page_request(std::uint64_t id, std::string_view request_text,
                         std::vector<Bytes> buffers, PendingReply reply) {
  // A request from a window closed meanwhile is answered with an error at once.
  ShellWindow* window = windows_.find_id(id);
  if (!window) {
    reply.error("the window is closed");
    return;
  }
  const char* uri = webkit_web_view_get_uri(window->view);
  // The caller record carries whether the view now shows an address of the embedded pages; a view
  // with no address counts as not showing one.
  route_request(routes_, RequestCaller{window->label, uri && is_page_uri(uri), window->id},
                request_text, std::move(buffers), std::move(reply));
}

void Shell::page_load_started(std::uint64_t id) {
  if (ShellWindow* window = windows_.find_id(id)) {
    // The page must say it is ready again before the window counts as ready, and event delivery
    // hears it is loading.
    window->page_ready = false;
    events_.page_loading(window->label);
  }
}

// A page whose module never says it is ready (it failed to load or threw) still gets
// its window shown, a while after its document loaded, rather than never.
void Shell::page_load_finished(std::uint64_t id) {
  // The finished load frees the reload queue for the next waiting page. The timer's data belongs
  // to its source and is deleted by the destroy function. When the timer fires, the window is
  // looked up by id, so one closed within the 3000 ms is skipped, and a page that said it was
  // ready meanwhile is left alone.
  reloads_.settled(id);
  load_waiting_pages();
  struct Late {
    Shell* shell;
    std::uint64_t id;
  };
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, unready_page_limit_ms,
      [](gpointer data) -> gboolean {
        const auto* late = static_cast<const Late*>(data);
        ShellWindow* window = late->shell->windows_.find_id(late->id);
        if (window && !window->page_ready) {
          mark_page_ready(*window, late->shell->command_context());
        }
        return G_SOURCE_REMOVE;
      },
      new Late{this, id}, [](gpointer data) { delete static_cast<Late*>(data); });
}

void Shell::set_mapped(std::uint64_t id, bool mapped) {
  if (ShellWindow* window = windows_.find_id(id)) {
    window->mapped = mapped;
    if (mapped) {
      // A window that comes back onto the screen is settled at once.
      settle_returned_window(*window);
    }
    g_log("vantrel-shell", G_LOG_LEVEL_DEBUG, "window %s %s", window->label.c_str(),
          mapped ? "mapped" : "unmapped");
  }
}

std::expected<void, std::string> Shell::may_show(std::string_view label, std::string_view uri) {
  // The address is first resolved to its page-table key with every fallback, so the check sees
  // /toolbar.html for toolbar. An address outside the pages fails there with its own error.
  auto key = served_page_key(options_.context->pages, uri);
  if (!key) {
    return std::unexpected(key.error());
  }
  return check_window_page(label, *key);
}

bool Shell::may_navigate(std::uint64_t id, std::string_view uri) {
  ShellWindow* window = windows_.find_id(id);
  // An unknown window may not navigate. A refusal is logged, and the view stays on its page.
  if (!window) {
    return false;
  }
  auto shown = may_show(window->label, uri);
  if (!shown) {
    g_log("vantrel-shell", G_LOG_LEVEL_MESSAGE, "window %s stays on its page: %s",
          window->label.c_str(), shown.error().c_str());
  }
  return shown.has_value();
}

// The window is loaded anew, as after start, and what is sent its way meanwhile waits
// for its page; the hotkeys, the tray and the other windows go on as they were. It is
// loaded a while later, and never from here: WebKit tells of the end in the midst of
// its own bookkeeping of the process.
void Shell::page_process_ended(std::uint64_t id, std::string_view why) {
  ShellWindow* window = windows_.find_id(id);
  if (!window) {
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  window->page_ready = false;
  // Only a non-empty address is kept, so a view left blank by the end does not erase the page to
  // load again.
  if (const char* uri = webkit_web_view_get_uri(window->view); uri && *uri) {
    window->ended_page_uri = uri;
  }
  events_.page_loading(window->label);
  // The window's earlier place in the reload queue is settled before it may be queued again.
  reloads_.settled(id);
  // Measured from the last reload: a page that ends 4 s after being loaded again is left ended
  // until an event wakes it. One that ends 15 s after is queued for 1000 ms from now.
  if (window->recovered_at && now - *window->recovered_at < recovery_quiet_time) {
    std::fprintf(stderr,
                 "the page of window %s %s again at once; it is loaded again when an event is "
                 "sent its way\n",
                 window->label.c_str(), std::string(why).c_str());
    window->page_left_ended = true;
  } else {
    std::fprintf(stderr, "the page of window %s %s; loading it again\n", window->label.c_str(),
                 std::string(why).c_str());
    reloads_.add(id, now + recovery_delay);
  }
  load_waiting_pages();
}

void Shell::load_ended_page_again(ShellWindow& window) {
  window.page_left_ended = false;
  // Stamps the reload time that page_process_ended compares against recovery_quiet_time.
  window.recovered_at = std::chrono::steady_clock::now();
  reload_recovered(window);
}

void Shell::load_waiting_pages() {
  const auto now = std::chrono::steady_clock::now();
  // When a window is due and no other is launching, next.load names it. A window closed meanwhile
  // is settled and the queue looked at again, so one gone id does not hold back the rest.
  const ReloadQueue::Next next = reloads_.next(now);
  if (next.load) {
    if (ShellWindow* window = windows_.find_id(*next.load)) {
      load_ended_page_again(*window);
    } else {
      reloads_.settled(*next.load);
      load_waiting_pages();
    }
    return;
  }
  if (!next.look_again_at) {
    return;
  }
  // Only one timer waits at a time: a new look replaces the old one.
  if (reload_timer_) {
    g_source_remove(reload_timer_);
  }
  // Rounded up, so the timer never fires before the time comes: 1.2 ms left gives 2 ms, and a time
  // already past gives 0.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next.look_again_at - now).count();
  reload_timer_ = g_timeout_add(
      static_cast<guint>(std::max<decltype(wait)>(wait, 0)),
      [](gpointer data) -> gboolean {
        auto* shell = static_cast<Shell*>(data);
        // Cleared before the look again, so a timer set during it is kept and the source now
        // running is not removed.
        shell->reload_timer_ = 0;
        shell->load_waiting_pages();
        return G_SOURCE_REMOVE;
      },
      this);
}

// A page that keeps ending is loaded only as often as something is sent its way (a
// hotkey, the tray, a link), never in a loop of its own; the event waits for it.
void Shell::wake_pages_left_ended(EventTarget target) {
  const auto now = std::chrono::steady_clock::now();
  // Only a window left ended is queued, for now. Its flag is cleared so a second event does not
  // queue it twice. With no target, every window is looked at.
  auto wake = [this, now](ShellWindow* window) {
    if (window && window->page_left_ended) {
      std::fprintf(stderr, "the page of window %s is loaded again for an event sent its way\n",
                   window->label.c_str());
      window->page_left_ended = false;
      reloads_.add(window->id, now);
    }
  };
  if (target.window) {
    wake(windows_.find(*target.window));
  } else {
    for (const std::string& label : windows_.labels()) {
      wake(windows_.find(label));
    }
  }
  load_waiting_pages();
}

void Shell::detach(std::string_view label) {
  // Removing the window first frees its label at once; the record held in gone supplies the id and
  // label for the steps below.
  std::unique_ptr<ShellWindow> gone = windows_.remove(label);
  if (!gone) {
    return;
  }
  reloads_.settled(gone->id);
  events_.window_gone(gone->label);
  // File grants made to the window's id are dropped with it.
  if (FileGrants* grants = command_context().file_grants) {
    grants->forget(gone->id);
  }
  // The window that asked for this one hears of its end only if it is still open; a failed send is
  // ignored.
  if (!gone->created_by.empty() && windows_.find(gone->created_by)) {
    (void)emit(window_destroyed_event,
               JsonWithBytes{compact_json(nlohmann::ordered_json{{"label", gone->label}}), {}},
               EventTarget{gone->created_by});
  }
}

void Shell::window_destroyed(std::uint64_t id) {
  // Detaching frees the window's place in the reload queue, so the waiting pages are looked at
  // again.
  if (ShellWindow* window = windows_.find_id(id)) {
    detach(window->label);
    load_waiting_pages();
  }
}

void Shell::close_window(std::uint64_t id) {
  ShellWindow* window = windows_.find_id(id);
  if (!window) {
    return;
  }
  // Taken before detach, which destroys the window record.
  GtkWidget* widget = window->window;
  // The label is free at once; the widget goes once the current signal (perhaps a
  // request of this very page) has returned.
  detach(window->label);
  load_waiting_pages();
  // Hidden now, so it leaves the screen before the idle destroy.
  gtk_widget_hide(widget);
  g_idle_add(
      [](gpointer data) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(data));
        return G_SOURCE_REMOVE;
      },
      widget);
}

std::expected<void, std::string> Shell::emit(std::string_view event, JsonWithBytes payload,
                                             EventTarget target) {
  // An event that fails the check is sent nowhere. With no target it is broadcast; a named target
  // must be an open window. Pages left ended are woken only after the event is handed to delivery,
  // so it waits for their new page.
  if (auto checked = check_event(event, payload.json); !checked) {
    return checked;
  }
  if (!target.window) {
    events_.broadcast(event, std::move(payload));
    wake_pages_left_ended(target);
    return {};
  }
  if (!windows_.find(*target.window)) {
    return std::unexpected(window_not_found_text(*target.window));
  }
  events_.send_to(*target.window, event, std::move(payload));
  wake_pages_left_ended(target);
  return {};
}

// Returns the listener's id as event delivery gives it.
std::uint64_t Shell::listen(std::string_view event, NativeListener listener) {
  return events_.listen_natively(event, std::move(listener));
}

}  // namespace vantrel
