// A keyring that owns the Secret Service's name on the session bus and answers no
// call, as one stuck behind a prompt nobody sees does, until its standard input
// closes. Prints "ready" once it owns the name.
#include <gio/gio.h>

#include <cstdio>

namespace {

// Runs on the connection's thread, before anything could answer the call.
GDBusMessage* swallow_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
  if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    g_object_unref(message);
    return nullptr;
  }
  return message;
}

}  // namespace

int main() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "no session bus: %s\n", error->message);
    return 1;
  }
  g_dbus_connection_add_filter(bus, swallow_calls, nullptr, nullptr);
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.secrets", 0x4 /* do not queue */),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (reply == nullptr) {
    std::fprintf(stderr, "could not ask for the name: %s\n", error->message);
    return 1;
  }
  guint32 outcome = 0;
  g_variant_get(reply, "(u)", &outcome);
  g_variant_unref(reply);
  if (outcome != 1 /* primary owner */) {
    std::fprintf(stderr, "the Secret Service's name has another owner\n");
    return 1;
  }
  std::puts("ready");
  std::fflush(stdout);
  // The connection's own thread drops the calls; this one only waits.
  while (std::getchar() != EOF) {
  }
  return 0;
}
