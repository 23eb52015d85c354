#include "shell/notifications.h"

#include <gio/gio.h>

#include <string>

namespace vantrel {
namespace {

std::string text_of(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) {
    return "";
  }
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

bool has_owner(GDBusConnection* bus, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr,
      nullptr);
  if (!reply) {
    return false;
  }
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

// GLib hands a notification to org.gtk.Notifications when that service runs, which
// shows a body as it stands; else to the freedesktop service, which reads a body as
// markup when it says "body-markup".
bool body_read_as_markup(GApplication* application) {
  GDBusConnection* bus = g_application_get_dbus_connection(application);
  if (!bus || has_owner(bus, "org.gtk.Notifications")) {
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
      G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  if (!reply) {
    return false;
  }
  const gchar** capabilities = nullptr;
  g_variant_get(reply, "(^a&s)", &capabilities);
  const bool markup = g_strv_contains(capabilities, "body-markup");
  g_free(capabilities);
  g_variant_unref(reply);
  return markup;
}

}  // namespace

void send_notification(GApplication* application, std::string_view name,
                       const nlohmann::json& options, PendingReply reply) {
  const std::string title = text_of(options, "title");
  if (title.empty()) {
    reply.error(std::string(name) + ": a notification needs a title");
    return;
  }
  GNotification* notification = g_notification_new(title.c_str());
  if (const std::string body = text_of(options, "body"); !body.empty()) {
    // A page's text shows as written: a link or picture in it is never followed.
    if (body_read_as_markup(application)) {
      gchar* escaped = g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size()));
      g_notification_set_body(notification, escaped);
      g_free(escaped);
    } else {
      g_notification_set_body(notification, body.c_str());
    }
  }
  g_application_send_notification(application, nullptr, notification);
  g_object_unref(notification);
  reply.ok("null");
}

}  // namespace vantrel
