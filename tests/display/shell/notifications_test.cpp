/*
 * Checks what send_notification passes to the session's notification service. NotificationService
 * owns org.freedesktop.Notifications from its own thread, main context and bus connection. It
 * answers GetCapabilities with the list it was built with and records the summary and body of each
 * Notify call under a mutex. The constructor blocks until that thread has requested the name; the
 * destructor quits the thread's loop through its context and joins it. For each capability list,
 * the test checks the reply recorded for the call, the title and the body the service received.
 */
#include "shell/notifications.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "recorded_reply.h"
#include "support/display.h"

namespace vantrel {
namespace {

// Notify's eight inputs are the application name, the id to replace, the icon, the summary, the
// body, the actions, the hints and the timeout, so the summary and body are children 3 and 4.
constexpr char notifications_interface[] = R"(<node>
  <interface name='org.freedesktop.Notifications'>
    <method name='GetCapabilities'><arg type='as' direction='out'/></method>
    <method name='Notify'>
      <arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>
      <arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>
      <arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>
      <arg type='u' direction='out'/>
    </method>
    <method name='CloseNotification'><arg type='u' direction='in'/></method>
    <method name='GetServerInformation'>
      <arg type='s' direction='out'/><arg type='s' direction='out'/>
      <arg type='s' direction='out'/><arg type='s' direction='out'/>
    </method>
  </interface>
</node>)";

// The summary and body of one Notify call, as the service received them.
struct Shown {
  std::string summary;
  std::string body;
};

// The session's notification service, on a thread and a connection of its own so
// that the program's blocking calls to it are answered.
class NotificationService {
 public:
  explicit NotificationService(std::vector<std::string> capabilities)
      : capabilities_(std::move(capabilities)), thread_([this] { serve(); }) {
    std::unique_lock lock(mutex_);
    // Waiting for started_ means owns_name already holds the RequestName result, and context_ and
    // loop_ are set before the destructor can use them.
    changed_.wait(lock, [this] { return started_; });
  }
  ~NotificationService() {
    // The callback runs inside the service thread's own context and stops its loop, which lets
    // serve tear down and return before join.
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
  }

  bool owns_name() const { return owned_; }

  std::vector<Shown> shown() {
    std::lock_guard lock(mutex_);
    // Notify appends from the service thread, so a copy is taken under the lock.
    return shown_;
  }

 private:
  void serve() {
    context_ = g_main_context_new();
    // Objects registered on the connection dispatch their calls in the thread-default context of
    // the registering thread, so pushing this context makes the calls run in this thread's loop.
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // A connection of its own, instead of the process's shared session connection. The message-bus
    // flag performs the bus handshake, so that the connection can own a name.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(notifications_interface, nullptr);
    // Only method calls are handled; the interface has no properties.
    static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0],
                                      &vtable, this, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.Notifications", 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    guint32 result = 0;
    if (reply) {
      g_variant_get(reply, "(u)", &result);
      g_variant_unref(reply);
    }
    {
      std::lock_guard lock(mutex_);
      // owned_ is true only for result 1. A failed or timed-out call leaves result at 0, so owned_
      // is false.
      owned_ = result == 1;
      started_ = true;
    }
    changed_.notify_all();
    // Runs until the destructor quits the loop; everything below is released afterwards on this
    // thread.
    g_main_loop_run(loop_);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    g_dbus_node_info_unref(node);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* call,
                      gpointer data) {
    auto* service = static_cast<NotificationService*>(data);
    const std::string name = method;
    if (name == "GetCapabilities") {
      GVariantBuilder list;
      g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
      for (const std::string& capability : service->capabilities_) {
        g_variant_builder_add(&list, "s", capability.c_str());
      }
      g_dbus_method_invocation_return_value(call, g_variant_new("(as)", &list));
    } else if (name == "Notify") {
      const gchar* summary = nullptr;
      const gchar* body = nullptr;
      g_variant_get_child(parameters, 3, "&s", &summary);
      // "&s" borrows the strings from parameters, so they are copied into std::string before the
      // handler returns.
      g_variant_get_child(parameters, 4, "&s", &body);
      {
        std::lock_guard lock(service->mutex_);
        service->shown_.push_back({summary, body});
      }
      // Every notification is given id 1.
      g_dbus_method_invocation_return_value(call, g_variant_new("(u)", 1u));
    } else if (name == "GetServerInformation") {
      g_dbus_method_invocation_return_value(call,
                                            g_variant_new("(ssss)", "fake", "test", "1", "1.2"));
    } else {
      // CloseNotification and any other method get an empty reply.
      g_dbus_method_invocation_return_value(call, nullptr);
    }
  }

  std::vector<std::string> capabilities_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
  bool owned_ = false;
  std::vector<Shown> shown_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
};

// A page's title and body reach the notification service so that it shows them as
// written: a body is escaped for a service that reads bodies as markup.
TEST(Notifications, PageTextIsNeverMarkup) {
  GApplication* application =
      g_application_new("com.vantrel.NotificationTest", G_APPLICATION_DEFAULT_FLAGS);
  ASSERT_TRUE(g_application_register(application, nullptr, nullptr));
  const std::string body =
      R"(<b>bold</b> <a href="https://x.example">link</a> <img src="file:///etc/passwd"/> & more)";
  const nlohmann::json options = {{"title", "Saved <i>capture</i>"}, {"body", body}};
  struct Case {
    std::vector<std::string> capabilities;
    std::string shown_body;
  };
  // With body-markup among the capabilities, the body arrives escaped; with only "body", it
  // arrives byte for byte as sent.
  const Case cases[] = {
      {{"body", "body-markup", "actions"},
       "&lt;b&gt;bold&lt;/b&gt; &lt;a href=&quot;https://x.example&quot;&gt;link&lt;/a&gt; "
       "&lt;img src=&quot;file:///etc/passwd&quot;/&gt; &amp; more"},
      {{"body"}, body},
  };
  for (const Case& c : cases) {
    // The trace shows the capability count, 3 or 1, to tell the cases apart.
    SCOPED_TRACE(c.capabilities.size());
    // A service is built and destroyed within each pass, so the name is released before the next
    // case requests it, and shown() starts empty.
    NotificationService service(c.capabilities);
    ASSERT_TRUE(service.owns_name());
    std::vector<std::string> replies;
    send_notification(application, "plugin:notification|notify", options,
                      testing::recorded_reply(replies));
    EXPECT_EQ(replies, std::vector<std::string>{R"({"ok":null})"});
    // Notify is handled on the service thread, so the test serves events until the call has
    // arrived.
    ASSERT_TRUE(testing::serve_until([&] { return !service.shown().empty(); }));
    const Shown shown = service.shown().front();
    EXPECT_EQ(shown.summary, "Saved <i>capture</i>") << "a title is plain text to every service";
    EXPECT_EQ(shown.body, c.shown_body);
  }
  g_object_unref(application);
}

}  // namespace
}  // namespace vantrel
