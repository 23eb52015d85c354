// The floor of the shell benchmarks: one GTK window with one WebKit view on a trivial
// page whose module posts one message, and a reply handler that echoes every message.
// It prints "ready" when the page's message arrives. Under WebKitWebDriver it joins
// the automation session like the program does.
//
// With --on-request WIDTHxHEIGHT it opens no window at start: each line "open" on
// standard input makes one of that size in logical pixels, transparent and without a
// frame as the selection overlay is, mapped once its page's module has run, as the
// program maps its windows; "close" destroys it. The floor of bench/overlay_ready.mjs.
// With "shared" after the size, each window's page runs in the web process of a
// hidden page loaded at start, as the program's overlay runs in the toolbar's.
// "open PATH" makes a window whose page shows the PNG file at PATH fitted to the
// window, mapped once the picture is decoded (a hidden view draws no frame): the floor of
// bench/capture_ready.mjs.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

WebKitWebView* view = nullptr;
bool ready = false;

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer) {
  if (!ready) {
    ready = true;
    std::printf("ready\n");
    std::fflush(stdout);
  }
  webkit_script_message_reply_return_value(reply, value);
  return TRUE;
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer) {
  return view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), nullptr);
}

struct OnRequest {
  WebKitWebContext* context;
  int width;
  int height;
  WebKitWebView* host = nullptr;
  GtkWidget* window = nullptr;
};

gboolean on_page_drawn(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                       gpointer data) {
  auto* request = static_cast<OnRequest*>(data);
  if (request->window) {
    gtk_widget_show(request->window);
  }
  webkit_script_message_reply_return_value(reply, value);
  return TRUE;
}

std::string page_for(const std::string& picture) {
  if (picture.empty()) {
    return "<!doctype html><title>bare</title>"
           "<body style=\"background:transparent\"><script type=\"module\">"
           "window.webkit.messageHandlers.vantrel.postMessage('ready');"
           "</script>";
  }
  return "<!doctype html><title>bare</title><body style=\"margin:0\">"
         "<img id=\"p\" style=\"max-width:100vw;max-height:100vh\" src=\"bare://picture/\">"
         "<script type=\"module\">await document.getElementById('p').decode();"
         "window.webkit.messageHandlers.vantrel.postMessage('ready');"
         "</script>";
}

// The picture of the window being opened, read whole as the page asks for it.
std::string picture_path;

void on_picture_request(WebKitURISchemeRequest* request, gpointer) {
  gchar* bytes = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (!g_file_get_contents(picture_path.c_str(), &bytes, &length, &error)) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream =
      g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(length), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(length), "image/png");
  g_object_unref(stream);
}

void open_window(OnRequest& request, const std::string& picture) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "vantrel",
                                                                         nullptr);
  g_signal_connect(content, "script-message-with-reply-received::vantrel",
                   G_CALLBACK(on_page_drawn), &request);
  auto* page = WEBKIT_WEB_VIEW(
      request.host ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", request.host,
                                  "user-content-manager", content, nullptr)
                   : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", request.context,
                                  "user-content-manager", content, nullptr));
  g_object_unref(content);
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(page, &clear);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_role(GTK_WINDOW(window), "bare");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_widget_set_app_paintable(window, TRUE);
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
    gtk_widget_set_visual(window, visual);
  }
  gtk_window_set_default_size(GTK_WINDOW(window), request.width, request.height);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(page));
  gtk_widget_show(GTK_WIDGET(page));
  request.window = window;
  picture_path = picture;
  webkit_web_view_load_html(page, page_for(picture).c_str(), "bare://page/");
}

gboolean on_order(GIOChannel* input, GIOCondition, gpointer data) {
  auto& request = *static_cast<OnRequest*>(data);
  gchar* line = nullptr;
  if (g_io_channel_read_line(input, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  const std::string_view order = g_strstrip(line);
  if (order.starts_with("open") && !request.window) {
    open_window(request, std::string(order.substr(std::min<std::size_t>(order.size(), 5))));
  } else if (order == "close" && request.window) {
    gtk_widget_destroy(request.window);
    request.window = nullptr;
  }
  g_free(line);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);
  const bool automation = std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  WebKitWebContext* context = webkit_web_context_new();
  if (argc >= 3 && std::strcmp(argv[1], "--on-request") == 0) {
    OnRequest request{context, 0, 0};
    webkit_web_context_register_uri_scheme(context, "bare", on_picture_request, nullptr, nullptr);
    if (std::sscanf(argv[2], "%dx%d", &request.width, &request.height) != 2 ||
        (argc == 4 && std::strcmp(argv[3], "shared") != 0) || argc > 4) {
      std::fprintf(stderr, "bare_webview: --on-request WIDTHxHEIGHT [shared]\n");
      return 2;
    }
    if (argc == 4) {
      request.host = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
      g_object_ref_sink(request.host);
      webkit_web_view_load_html(request.host, "<!doctype html><title>host</title>", "bare://host/");
    }
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP), on_order, &request);
    std::printf("ready\n");
    std::fflush(stdout);
    gtk_main();
    return 0;
  }
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "vantrel",
                                                                         nullptr);
  g_signal_connect(content, "script-message-with-reply-received::vantrel", G_CALLBACK(on_message),
                   nullptr);
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                      "user-content-manager", content,
                                      "is-controlled-by-automation", automation, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 340, 52);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(
      view, "close",
      G_CALLBACK(+[](WebKitWebView*, gpointer w) { gtk_widget_destroy(GTK_WIDGET(w)); }), window);
  webkit_web_view_load_html(view,
                            "<!doctype html><title>bare</title><script type=\"module\">"
                            "window.webkit.messageHandlers.vantrel.postMessage('ready');"
                            "</script>",
                            "bare://page/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
