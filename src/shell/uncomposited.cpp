#include "shell/uncomposited.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <vector>

#include "shell_core/painted_shape.h"

namespace vantrel {
namespace {

// The key of a window's ShapeFollower, freed with the window.
constexpr char follower_key[] = "vantrel-shape-follower";
// A page that never says it painted (its module failed) is shown all the same,
// this long after its window mapped.
constexpr guint unpainted_page_limit_ms = 5000;

struct ShapeFollower {
  GtkWidget* window;
  WebKitWebView* view;
  // The page's first frame is on screen; until then the window shows nothing.
  bool painted = false;
  guint unpainted_limit = 0;
  // A picture of the page is on its way; a change meanwhile asks for another after it.
  bool reading = false;
  bool changed_meanwhile = false;
};

bool composited(GtkWidget* window) {
  return gdk_screen_is_composited(gtk_widget_get_screen(window)) != FALSE;
}

// The key of the box around a window's cut, while it has one.
constexpr char cut_box_key[] = "vantrel-cut-box";

// The bounding shape passes the pointer through where it cuts, too: X takes input only
// within it.
void apply_shape(GtkWidget* window, cairo_region_t* shape) {
  if (GdkWindow* shown = gtk_widget_get_window(window)) {
    gdk_window_shape_combine_region(shown, shape, 0, 0);
  }
  cairo_rectangle_int_t* box = nullptr;
  if (shape) {
    box = new cairo_rectangle_int_t{};
    cairo_region_get_extents(shape, box);
  }
  g_object_set_data_full(G_OBJECT(window), cut_box_key, box,
                         [](gpointer box) { delete static_cast<cairo_rectangle_int_t*>(box); });
}

void read_page_shape(ShapeFollower& follower);

void on_page_picture(GObject* source, GAsyncResult* result, gpointer data) {
  GtkWidget* window = GTK_WIDGET(data);
  GError* error = nullptr;
  cairo_surface_t* picture =
      webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  auto* follower = static_cast<ShapeFollower*>(g_object_get_data(G_OBJECT(window), follower_key));
  if (follower && picture && !composited(window)) {
    cairo_surface_flush(picture);
    const int width = cairo_image_surface_get_width(picture);
    const int height = cairo_image_surface_get_height(picture);
    const int stride = cairo_image_surface_get_stride(picture);
    const PagePicture page{
        {cairo_image_surface_get_data(picture), static_cast<std::size_t>(stride) * height},
        width,
        height,
        stride,
        // The picture comes in device pixels, its surface saying nothing of the scale.
        std::max(1, width / std::max(1, gtk_widget_get_allocated_width(GTK_WIDGET(source))))};
    const std::vector<ShapeRect> painted =
        cairo_image_surface_get_format(picture) == CAIRO_FORMAT_ARGB32 ? painted_shape(page)
                                                                       : std::vector<ShapeRect>{};
    // A page caught before it painted anything keeps the shape it had.
    if (!painted.empty()) {
      // Made in one step: added one at a time, each rectangle costs as much as all
      // those before it.
      std::vector<cairo_rectangle_int_t> areas;
      areas.reserve(painted.size());
      for (const ShapeRect& rect : painted) {
        areas.push_back({rect.x, rect.y, rect.width, rect.height});
      }
      cairo_region_t* shape =
          cairo_region_create_rectangles(areas.data(), static_cast<int>(areas.size()));
      apply_shape(window, shape);
      cairo_region_destroy(shape);
    }
  } else if (error) {
    g_log("vantrel-shell", G_LOG_LEVEL_MESSAGE, "the page's shape could not be read: %s",
          error->message);
  }
  if (picture) {
    cairo_surface_destroy(picture);
  }
  g_clear_error(&error);
  if (follower) {
    follower->reading = false;
    if (follower->changed_meanwhile) {
      follower->changed_meanwhile = false;
      read_page_shape(*follower);
    }
  }
  g_object_unref(window);
}

void hide_all(GtkWidget* window) {
  const cairo_rectangle_int_t dot{gtk_widget_get_allocated_width(window) / 2,
                                  gtk_widget_get_allocated_height(window) / 2, 1, 1};
  cairo_region_t* nothing = cairo_region_create_rectangle(&dot);
  apply_shape(window, nothing);
  cairo_region_destroy(nothing);
}

void read_page_shape(ShapeFollower& follower) {
  if (composited(follower.window)) {
    apply_shape(follower.window, nullptr);
    return;
  }
  if (!follower.painted) {
    hide_all(follower.window);
    return;
  }
  if (!gtk_widget_get_mapped(follower.window)) {
    return;
  }
  if (follower.reading) {
    follower.changed_meanwhile = true;
    return;
  }
  follower.reading = true;
  webkit_web_view_get_snapshot(follower.view, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                               WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND, nullptr,
                               on_page_picture, g_object_ref(follower.window));
}

ShapeFollower* follower_of(GtkWidget* window) {
  return static_cast<ShapeFollower*>(g_object_get_data(G_OBJECT(window), follower_key));
}

void on_change(GtkWidget* window) {
  if (ShapeFollower* follower = follower_of(window)) {
    read_page_shape(*follower);
  }
}

void wait_for_first_frame(GtkWidget* window) {
  ShapeFollower* follower = follower_of(window);
  if (!follower || follower->painted || follower->unpainted_limit) {
    return;
  }
  follower->unpainted_limit = g_timeout_add_full(
      G_PRIORITY_DEFAULT, unpainted_page_limit_ms,
      [](gpointer window) -> gboolean {
        if (ShapeFollower* follower = follower_of(GTK_WIDGET(window))) {
          follower->unpainted_limit = 0;
          page_painted(GTK_WIDGET(window));
        }
        return G_SOURCE_REMOVE;
      },
      g_object_ref(window), g_object_unref);
}

}  // namespace

void page_painted(GtkWidget* window) {
  ShapeFollower* follower = follower_of(window);
  if (!follower) {
    return;
  }
  if (follower->unpainted_limit) {
    g_source_remove(follower->unpainted_limit);
    follower->unpainted_limit = 0;
  }
  follower->painted = true;
  read_page_shape(*follower);
}

void follow_page_shape(GtkWidget* window, WebKitWebView* view) {
  g_object_set_data_full(G_OBJECT(window), follower_key, new ShapeFollower{window, view},
                         [](gpointer data) { delete static_cast<ShapeFollower*>(data); });
  g_signal_connect_object(view, "size-allocate",
                          G_CALLBACK(+[](GtkWidget*, GdkRectangle*, gpointer window) {
                            on_change(GTK_WIDGET(window));
                          }),
                          window, G_CONNECT_AFTER);
  // Cut before it maps: a shape first set just after it mapped reached the X server
  // only with the window's next change of size.
  g_signal_connect_after(window, "realize",
                         G_CALLBACK(+[](GtkWidget* window, gpointer) { on_change(window); }),
                         nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget* window, GdkEvent*, gpointer) {
                     on_change(window);
                     wait_for_first_frame(window);
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect_object(
      gtk_widget_get_screen(window), "composited-changed",
      G_CALLBACK(+[](GdkScreen*, gpointer window) { on_change(GTK_WIDGET(window)); }), window,
      GConnectFlags(0));
  // Its view goes with it; a picture still on its way then finds no follower.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* window, gpointer) {
                     if (ShapeFollower* follower = follower_of(window);
                         follower && follower->unpainted_limit) {
                       g_source_remove(follower->unpainted_limit);
                     }
                     g_object_set_data(G_OBJECT(window), follower_key, nullptr);
                   }),
                   nullptr);
}

namespace {

gboolean redraw_partial_frame(GtkWidget* window, cairo_t* cr, gpointer) {
  // A window cut to its page is asked only for what the cut shows, and a cut smaller
  // than the window made every frame partial, to no end.
  const auto* cut =
      static_cast<const cairo_rectangle_int_t*>(g_object_get_data(G_OBJECT(window), cut_box_key));
  cairo_rectangle_int_t shown{0, 0, gtk_widget_get_allocated_width(window),
                              gtk_widget_get_allocated_height(window)};
  if (cut) {
    shown = *cut;
  }
  GdkRectangle part{};
  const bool partial =
      gdk_cairo_get_clip_rectangle(cr, &part) &&
      (part.x > shown.x || part.y > shown.y || part.x + part.width < shown.x + shown.width ||
       part.y + part.height < shown.y + shown.height);
  if (partial) {
    gtk_widget_queue_draw(window);
  }
  return FALSE;
}

}  // namespace

void redraw_whole_frames(GtkWidget* window) {
  g_signal_connect(window, "draw", G_CALLBACK(redraw_partial_frame), nullptr);
}

}  // namespace vantrel
