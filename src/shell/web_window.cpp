/*
 * Builds each program window as a GTK top-level holding one WebKit view, registers it in the
 * WindowRegistry and reports the view's and window's signals to the WebWindowOwner by the record's
 * id. Showing is deferred: open_web_window and show_web_window only set show_when_ready until
 * mark_page_ready reports the page ready, and focus_when_shown carries a pending focus across that
 * wait. hide_web_window keeps the window's place; show_web_window moves it back there less the
 * learned manager_shift, and settle_returned_window corrects that shift from the frame the manager
 * actually gave. Transparent windows either paint a frozen capture of the screen beneath or are
 * cut to their page's shape. Keyboard-holding windows bypass the window manager and grab the
 * keyboard as they map.
 */
#include "shell/web_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>

#include "commands/context.h"
#include "platform/linux/gdk_monitors.h"
#include "platform/linux/x11_window_focus.h"
#include "shell/backdrop.h"
#include "shell/page_bridge.h"
#include "shell/page_scheme.h"
#include "shell/shell_open.h"
#include "shell/uncomposited.h"
#include "shell_core/bridge_protocol.h"

namespace vantrel {
namespace {

// The key of a window's backdrop surface, freed with the window.
constexpr char backdrop_key[] = "vantrel-backdrop";
// Every page's own background (`--bg` of the shared sheet): an opaque window shows it,
// not the toolkit's white, until its page's first frame arrives.
constexpr GdkRGBA page_background{0x1a / 255.0, 0x1a / 255.0, 0x1d / 255.0, 1};

// What a GTK signal of one window needs to find it again.
struct WindowLink {
  // A raw pointer to the owner, so the owner must outlive every signal connected with this link.
  WebWindowOwner* owner;
  // Callbacks pass this id, not the ShellWindow, to the owner.
  std::uint64_t id;
};

// Destroy notify for one connection's link: each connect call allocates its own WindowLink, and
// each is freed with its own handler.
void free_link(gpointer data, GClosure*) {
  delete static_cast<WindowLink*>(data);
}

template <typename Callback>
void connect(gpointer instance, const char* signal, Callback callback, WebWindowOwner& owner,
             std::uint64_t id) {
  // One WindowLink per signal, so the seven connections open_web_window makes each own and free
  // theirs independently.
  g_signal_connect_data(instance, signal, G_CALLBACK(callback), new WindowLink{&owner, id},
                        free_link, GConnectFlags(0));
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  // Response decisions, about a fetched resource, are left to WebKit's default handling by
  // returning FALSE.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const auto* link = static_cast<const WindowLink*>(data);
  // Only a top-level navigation to a program page can stay in the view. A new-window action for a
  // program page falls through and is refused below, as is any address that is not a program page.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && is_page_uri(uri)) {
    // Another page of the program stays out of this window as well.
    if (!link->owner->may_navigate(link->id, uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // FALSE leaves the navigation to WebKit's default, which lets it go ahead.
    return FALSE;
  }
  // Anything else leaves the program's pages: a link the user followed opens in the
  // browser when the open-URL rule allows it, and the web view stays where it is.
  webkit_policy_decision_ignore(decision);
  // Navigations the user did not start are only dropped. A refusal from the open-URL rule or a
  // failed launch is discarded as well.
  if (uri && webkit_navigation_action_is_user_gesture(action)) {
    (void)open_in_browser(uri);
  }
  return TRUE;
}

void on_view_close(WebKitWebView*, gpointer data) {
  const auto* link = static_cast<const WindowLink*>(data);
  // The page asked to close itself; the owner decides what that means for this id.
  link->owner->close_window(link->id);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  const auto* link = static_cast<const WindowLink*>(data);
  // Only the start and the finish of a load are reported; the other load events are ignored.
  if (event == WEBKIT_LOAD_STARTED) {
    link->owner->page_load_started(link->id);
  } else if (event == WEBKIT_LOAD_FINISHED) {
    link->owner->page_load_finished(link->id);
  }
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  const auto* link = static_cast<const WindowLink*>(data);
  // The reason becomes a phrase for the owner: crash, memory limit, and any other reason as "was
  // ended".
  link->owner->page_process_ended(link->id, reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed"
                                            : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                                ? "ran out of memory"
                                                : "was ended");
}

void on_destroy(GtkWidget*, gpointer data) {
  const auto* link = static_cast<const WindowLink*>(data);
  // The owner hears of the destroyed window by id.
  link->owner->window_destroyed(link->id);
}

gboolean on_map_event(GtkWidget*, GdkEvent*, gpointer data) {
  const auto* link = static_cast<const WindowLink*>(data);
  // Returning FALSE lets later map-event handlers, such as the shape follower's, run too.
  link->owner->set_mapped(link->id, true);
  return FALSE;
}

gboolean on_unmap_event(GtkWidget*, GdkEvent*, gpointer data) {
  const auto* link = static_cast<const WindowLink*>(data);
  link->owner->set_mapped(link->id, false);
  return FALSE;
}

// Under a transparent page: the screen beneath, where the window shows it, else nothing.
gboolean paint_transparent_ground(GtkWidget* widget, cairo_t* cr, gpointer) {
  cairo_save(cr);
  // SOURCE replaces the window's pixels instead of blending over them, so the clear case writes
  // real zero alpha.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  if (auto* backdrop =
          static_cast<cairo_surface_t*>(g_object_get_data(G_OBJECT(widget), backdrop_key))) {
    // The backdrop sits at the window's origin, matching the capture taken at the window's
    // position when it was shown.
    cairo_set_source_surface(cr, backdrop, 0, 0);
  } else {
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
  }
  cairo_paint(cr);
  cairo_restore(cr);
  // FALSE lets GTK's own draw go on to paint the view over this ground.
  return FALSE;
}

gboolean paint_page_background(GtkWidget*, cairo_t* cr, gpointer) {
  // Fills the whole clip with the page colour; the view paints over it once it has a frame.
  gdk_cairo_set_source_rgba(cr, &page_background);
  cairo_paint(cr);
  return FALSE;
}

// The screen beneath the window now, painted under its page on every desktop: with a
// compositing manager too, the user selects on the very pixels the capture is cut
// from, which stay as they were however the screen changes meanwhile.
void freeze_screen_beneath(ShellWindow& window, CommandContext& context) {
  GtkWidget* widget = window.window;
  // Any earlier capture is dropped first, so a failed capture leaves none rather than a stale one.
  window.frozen_screen.reset();
  cairo_surface_t* backdrop = nullptr;
  // Without a screen source no capture is taken, and context.frozen_screen is cleared below.
  if (context.screen) {
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    const int scale = gtk_widget_get_scale_factor(widget);
    // The position is in logical pixels and the capture takes device pixels: (100, 40) at scale 2
    // becomes (200, 80).
    auto frozen = freeze_screen(*context.screen, x * scale, y * scale);
    // A failed capture's error is carried into the surface result, so one log line covers either
    // failure.
    auto surface = frozen ? backdrop_surface(*frozen, scale)
                          : std::expected<cairo_surface_t*, std::string>(
                                std::unexpected(std::move(frozen.error())));
    if (surface) {
      backdrop = *surface;
    } else {
      g_log("vantrel-shell", G_LOG_LEVEL_MESSAGE, "window %s shows no screen beneath: %s",
            window.label.c_str(), surface.error().c_str());
    }
    // The capture is kept even when no surface could be made from it.
    if (frozen) {
      window.frozen_screen = std::make_shared<const FrozenScreen>(std::move(*frozen));
    }
  }
  // The command context shares this same capture, so commands work on the pixels the window shows.
  context.frozen_screen = window.frozen_screen;
  // Replacing the data destroys the previous surface; a null backdrop clears the key, which
  // paint_transparent_ground then paints as clear.
  g_object_set_data_full(G_OBJECT(widget), backdrop_key, backdrop,
                         reinterpret_cast<GDestroyNotify>(cairo_surface_destroy));
}

void map_for_grab(GdkSeat*, GdkWindow*, gpointer widget) {
  // gdk_seat_grab calls this as its prepare step, so the window maps within the grab while the
  // server is held.
  gtk_widget_show(GTK_WIDGET(widget));
}

// A window the window manager maps is viewable a moment before the manager hands it
// the focus, and a key pressed in between goes elsewhere. So such a window passes the
// manager by (it places, sizes and stacks itself) and takes the keyboard as it maps,
// with the server held so that no other client's input comes between the two.
void show_holding_keyboard(ShellWindow& window) {
  GtkWidget* widget = window.window;
  // Realized first so that a GdkWindow exists to mark override-redirect and to grab.
  gtk_widget_realize(widget);
  GdkWindow* shown = gtk_widget_get_window(widget);
  gdk_window_set_override_redirect(shown, TRUE);
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkGrabStatus status = GDK_GRAB_FAILED;
  with_server_held(display, [&] {
    status =
        gdk_seat_grab(gdk_display_get_default_seat(display), shown, GDK_SEAT_CAPABILITY_KEYBOARD,
                      TRUE, nullptr, nullptr, map_for_grab, widget);
  });
  // A failed grab is only logged; the caller is not told.
  if (status != GDK_GRAB_SUCCESS) {
    g_log("vantrel-shell", G_LOG_LEVEL_MESSAGE, "window %s could not take the keyboard (%d)",
          window.label.c_str(), static_cast<int>(status));
  }
}

void release_keyboard(ShellWindow& window) {
  GdkDisplay* display = gtk_widget_get_display(window.window);
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* keyboard = gdk_seat_get_keyboard(seat);
  // Ungrabs only when the display reports the keyboard grabbed.
  if (keyboard && gdk_display_device_is_grabbed(display, keyboard)) {
    gdk_seat_ungrab(seat);
  }
}

WebKitUserContentManager* page_content(std::string_view label) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Both scripts go into the top frame at document start, before the page's own scripts run.
  for (const std::string& source : {label_script(label), std::string(link_click_script())}) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    // The manager keeps its own reference, so this one is released.
    webkit_user_script_unref(script);
  }
  // Returned with the caller's reference; open_web_window drops it once the view holds the
  // manager.
  return content;
}

}  // namespace

// GTK's own non-resizable mode sizes the window to its content, so the size is held
// by equal minimum and maximum hints instead, which window managers honour the same way.
void hold_size(GtkWindow* window, int width, int height) {
  GdkGeometry hints{};
  // Equal minimum and maximum, for example 800×600 for both, leave the manager no other size to
  // pick.
  hints.min_width = hints.max_width = width;
  hints.min_height = hints.max_height = height;
  gtk_window_set_geometry_hints(window, nullptr, &hints,
                                GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

void set_cors_allowlist(WebKitWebView* view, const std::vector<std::string>& patterns) {
  std::vector<const char*> list;
  for (const std::string& pattern : patterns) {
    list.push_back(pattern.c_str());
  }
  // WebKit takes a null-terminated array. The pointers borrow the strings in `patterns`, which
  // must live through the call.
  list.push_back(nullptr);
  webkit_web_view_set_cors_allowlist(view, list.data());
}

void run_page_script(const ShellWindow& window, const std::string& script) {
  // No cancellable and no callback, so the script's result and any error are dropped.
  webkit_web_view_evaluate_javascript(window.view, script.data(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void reload_recovered(const ShellWindow& window) {
  std::string uri = window.ended_page_uri;
  // Only the part before any fragment is searched, so "recovered" inside a fragment does not
  // count.
  const std::size_t fragment = uri.find('#');
  const std::string before = uri.substr(0, fragment);
  // The marker counts only as a parameter after ? or &. For example, page?x=1 becomes
  // page?x=1&recovered, page#top becomes page?recovered#top, and page?recovered stays as it is.
  const bool marked = before.find("?recovered") != std::string::npos ||
                      before.find("&recovered") != std::string::npos;
  if (!marked) {
    uri.insert(fragment == std::string::npos ? uri.size() : fragment,
               before.find('?') == std::string::npos ? "?recovered" : "&recovered");
  }
  // Loads the page that ended, from ended_page_uri, with the marker added.
  webkit_web_view_load_uri(window.view, uri.c_str());
}

namespace {

std::optional<MonitorArea> primary_free_area(ScreenSource* screen) {
  const std::optional<MonitorInfo> monitor = primary_monitor(screen);
  // With no primary monitor there is no area; otherwise its free area is returned with its scale
  // factor.
  if (!monitor) {
    return std::nullopt;
  }
  const MonitorInfo free = free_area_of(*monitor);
  return MonitorArea{free.x, free.y, free.width, free.height, free.scale_factor};
}

}  // namespace

void centre_on_primary_monitor(GtkWindow* window, int width, int height, ScreenSource* screen) {
  const std::optional<MonitorArea> area = primary_free_area(screen);
  if (!area) {
    // Without monitor data, GTK centres the window itself.
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    return;
  }
  const WindowPlace place = centred_on(*area, width, height);
  gtk_window_move(window, place.x, place.y);
}

std::expected<ShellWindow*, std::string> open_web_window(WindowRegistry& windows,
                                                         const WindowSpec& spec,
                                                         std::string_view created_by,
                                                         const WebWindowSetup& setup,
                                                         WebWindowOwner& owner) {
  // Every refusal comes before anything is registered, so a failed open leaves the registry as it
  // was.
  if (!is_shell_name(spec.label)) {
    return std::unexpected("invalid window label `" + spec.label +
                           "`: use letters, digits and - / : _");
  }
  if (windows.find(spec.label)) {
    return std::unexpected("a window with label `" + spec.label + "` already exists");
  }
  auto uri = page_address(spec.page);
  if (!uri) {
    return std::unexpected(uri.error());
  }
  // The owner may refuse this label and page before any window exists.
  if (auto shown = owner.may_show(spec.label, *uri); !shown) {
    return std::unexpected(shown.error());
  }

  const WindowTraits& traits = setup.traits;
  // Only a window whose traits ask for it looks up its creator; a creator not found gives an
  // unrelated view.
  const ShellWindow* opener = traits.shares_opener_process ? windows.find(created_by) : nullptr;
  WebKitWebView* related = opener ? opener->view : nullptr;
  // Registered here, and nothing after this point returns an error, so no half-made entry is left
  // behind.
  ShellWindow& record = windows.add(spec.label, std::string(created_by));
  const std::uint64_t id = record.id;

  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, spec.title.c_str());
  gtk_window_set_decorated(window, spec.decorations);
  gtk_window_set_keep_above(window, spec.always_on_top);
  gtk_window_set_keep_below(window, FALSE);
  gtk_window_set_skip_taskbar_hint(window, spec.skip_taskbar);
  gtk_window_set_focus_on_map(window, spec.focus);
  // The label also becomes the window's role.
  gtk_window_set_role(window, spec.label.c_str());
  // App-paintable so the draw handler connected below, not the theme, paints the ground under the
  // view.
  gtk_widget_set_app_paintable(widget, TRUE);
  if (spec.transparent) {
    // Uses an RGBA visual only when the screen offers one.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget))) {
      gtk_widget_set_visual(widget, visual);
    }
    g_signal_connect(widget, "draw", G_CALLBACK(paint_transparent_ground), nullptr);
    // Only a transparent window can show the screen beneath; for an opaque one the trait is
    // ignored.
    record.shows_screen_beneath = traits.shows_screen_beneath;
  } else {
    g_signal_connect(widget, "draw", G_CALLBACK(paint_page_background), nullptr);
  }

  WebKitUserContentManager* content = page_content(spec.label);
  // A related view takes its context and automation from the view it is related to.
  auto* view = WEBKIT_WEB_VIEW(related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                      "user-content-manager", content, nullptr)
                                       : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                                      setup.context, "user-content-manager",
                                                      content, "is-controlled-by-automation",
                                                      setup.automation ? TRUE : FALSE, nullptr));
  connect_page_bridge(content, view, owner, id);
  g_object_unref(content);
  const GdkRGBA clear{0, 0, 0, 0};
  // An opaque view uses the same colour as the window's ground, so no other colour shows between
  // them.
  webkit_web_view_set_background_color(view, spec.transparent ? &clear : &page_background);
  // Only accelerated frames get the whole-frame redraw; a view painted without the GPU does not
  // need it.
  if (traits.paints_without_gpu) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  } else {
    redraw_whole_frames(widget);
  }
  record.resizable = spec.resizable;
  record.holds_keyboard = traits.holds_keyboard;
  WindowSize size{static_cast<int>(spec.width), static_cast<int>(spec.height)};
  // An explicit x and y together win over centring. A single coordinate places nothing, and the
  // window is still centred if centring was asked for.
  const bool centred = spec.centred && !(spec.x && spec.y);
  // A centred window the user may resize opens no larger than its monitor can show
  // whole: an editor's capture is fitted to the window as it opens.
  if (centred && spec.resizable) {
    if (const std::optional<MonitorArea> area = primary_free_area(setup.screen)) {
      size = fitted_on(*area, size.width, size.height);
    }
  }
  gtk_window_set_default_size(window, size.width, size.height);
  // A fixed-size window was never fitted, so it holds the size asked for.
  if (!spec.resizable) {
    hold_size(window, size.width, size.height);
  }
  if (spec.x && spec.y) {
    gtk_window_move(window, static_cast<int>(*spec.x), static_cast<int>(*spec.y));
  } else if (centred) {
    centre_on_primary_monitor(window, size.width, size.height, setup.screen);
  }
  set_cors_allowlist(view, setup.cors_allowlist);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  connect(view, "decide-policy", on_decide_policy, owner, id);
  connect(view, "close", on_view_close, owner, id);
  connect(view, "load-changed", on_load_changed, owner, id);
  connect(view, "web-process-terminated", on_web_process_terminated, owner, id);
  connect(widget, "destroy", on_destroy, owner, id);
  connect(widget, "map-event", on_map_event, owner, id);
  connect(widget, "unmap-event", on_unmap_event, owner, id);

  // Shape following applies to transparent windows without a capture beneath; a window showing the
  // capture fills its whole rectangle.
  if (spec.transparent && !record.shows_screen_beneath) {
    follow_page_shape(widget, view);
  }
  // Filled in before the load begins, so any callback from loading finds both window and view set.
  record.window = widget;
  record.view = view;
  // The application keeps running while the window is registered with it.
  gtk_application_add_window(setup.application, window);

  webkit_web_view_load_uri(view, uri->c_str());
  // Only the view is shown here; the window waits for mark_page_ready when `visible` was asked
  // for.
  gtk_widget_show(GTK_WIDGET(view));
  if (spec.visible) {
    record.show_when_ready = true;
    record.focus_when_shown = spec.focus;
  }
  return &record;
}

void show_web_window(ShellWindow& window, CommandContext& context) {
  // Before the page is ready a show is only remembered; mark_page_ready calls back here.
  if (!window.page_ready) {
    window.show_when_ready = true;
    return;
  }
  window.show_when_ready = false;
  // Already visible: nothing is moved, so a repeated show keeps the window where it is.
  if (gtk_widget_get_visible(window.window)) {
    return;
  }
  GtkWindow* gtk = GTK_WINDOW(window.window);
  if (window.kept_place) {
    // The request subtracts manager_shift from the kept place: kept (100, 80) with a shift of (0,
    // 28) requests (100, 52).
    const int x = window.kept_place->x - window.manager_shift.x;
    const int y = window.kept_place->y - window.manager_shift.y;
    gtk_window_move(gtk, x, y);
    // GTK sends no move to the place it last asked for, though the manager has put the
    // window elsewhere since; the hidden X window is moved there itself.
    if (GdkWindow* gdk_window = gtk_widget_get_window(window.window)) {
      gdk_window_move(gdk_window, x, y);
    }
    // returning_to tells settle_returned_window where the window should have landed.
    window.returning_to = window.kept_place;
  }
  if (window.shows_screen_beneath) {
    // A fresh capture on each show, taken before the window appears over the screen.
    freeze_screen_beneath(window, context);
  }
  if (window.holds_keyboard) {
    // A keyboard-holding window takes focus through its grab, so any pending focus request is
    // dropped.
    window.focus_when_shown = false;
    show_holding_keyboard(window);
    return;
  }
  gtk_widget_show(window.window);
  if (window.focus_when_shown) {
    window.focus_when_shown = false;
    // A focus asked for earlier is given once, at this show.
    present_at_server_time(gtk);
  }
}

void settle_returned_window(ShellWindow& window) {
  if (!window.returning_to) {
    return;
  }
  const WindowPlace wanted = *window.returning_to;
  // Cleared first so each return is corrected at most once.
  window.returning_to.reset();
  GdkWindow* gdk_window = gtk_widget_get_window(window.window);
  if (!gdk_window) {
    return;
  }
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk_window, &frame);
  // The frame's corner, decorations included, is compared with the wanted place. A mismatch
  // updates manager_shift for the next return and moves the window to the wanted place now.
  if (frame.x != wanted.x || frame.y != wanted.y) {
    window.manager_shift = next_manager_shift(window.manager_shift, wanted, {frame.x, frame.y});
    gtk_window_move(GTK_WINDOW(window.window), wanted.x, wanted.y);
  }
}

void hide_web_window(ShellWindow& window) {
  window.show_when_ready = false;
  // A hide cancels any pending show and any return still to be settled.
  window.returning_to.reset();
  if (gtk_widget_get_visible(window.window)) {
    // The place is kept only from a visible window, so hiding a hidden one keeps the earlier
    // place.
    WindowPlace place;
    gtk_window_get_position(GTK_WINDOW(window.window), &place.x, &place.y);
    window.kept_place = place;
  }
  if (window.holds_keyboard) {
    // The keyboard grab is released before the window goes.
    release_keyboard(window);
  }
  gtk_widget_hide(window.window);
}

void focus_web_window(ShellWindow& window, CommandContext& context) {
  if (!window.page_ready) {
    // The page is not ready yet, so the focus is queued with the show and happens once the page is
    // ready.
    window.focus_when_shown = true;
    show_web_window(window, context);
    return;
  }
  show_web_window(window, context);
  // Presents the window now, even when show_web_window returned early because the window was
  // already visible.
  gtk_window_present(GTK_WINDOW(window.window));
}

void mark_page_ready(ShellWindow& window, CommandContext& context) {
  window.page_ready = true;
  // Only a show asked for earlier is carried out; a window never asked to show stays hidden.
  if (window.show_when_ready) {
    show_web_window(window, context);
  }
}

}  // namespace vantrel
