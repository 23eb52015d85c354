/*
 * Connects one window's page to a PageRequestHandler over two WebKit channels. Script messages
 * posted to the handler name arrive as a JS string and are answered by a ScriptMessageReply that
 * returns one text, with byte buffers written inline as number arrays. Carrier user messages are
 * parsed with read_carrier_request and answered by a CarrierReply that sends a header and passes
 * each byte buffer as a memory file descriptor. Each signal connection owns a heap BridgeLink
 * naming the handler and window id, freed when the connection goes.
 */
#include "shell/page_bridge.h"

#include <gio/gunixfdlist.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <span>
#include <string>

#include "shell/carrier_request.h"
#include "shell/carrier_wire.h"
#include "shell_core/bridge_protocol.h"

namespace vantrel {
namespace {

// The name the pages post their script messages to.
constexpr char handler_name[] = "vantrel";

// What a bridge signal of one window needs to hand its request on.
struct BridgeLink {
  // Not owned; the handler must outlive both signal connections.
  PageRequestHandler* handler;
  std::uint64_t id;
};

// A reply for a reader of text, which takes byte values as arrays of numbers.
std::string reply_with_bytes_inline(std::string_view json, std::span<const BytePart> parts) {
  // with_bytes_inline can fail; the page then gets an error reply in place of the value.
  auto text = with_bytes_inline(json, parts);
  return text ? ok_reply(*text) : error_reply(text.error());
}

// The answer to one script message: the text the page module parses.
class ScriptMessageReply final : public ReplyChannel {
 public:
  // Taking references keeps the reply handle and JS context alive after the signal handler
  // returns, while the PendingReply waits.
  ScriptMessageReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(static_cast<JSCContext*>(g_object_ref(context))) {}
  ~ScriptMessageReply() override {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  ScriptMessageReply(const ScriptMessageReply&) = delete;
  ScriptMessageReply& operator=(const ScriptMessageReply&) = delete;

  void send_value(std::string_view json, std::span<const BytePart> parts) override {
    // Without buffers the JSON goes as it stands.
    send(parts.empty() ? ok_reply(json) : reply_with_bytes_inline(json, parts));
  }
  void send_error(std::string_view text) override { send(error_reply(text)); }

 private:
  void send(const std::string& reply_text) {
    // The text is copied into GBytes and made a JS string, so reply_text need not outlive this
    // call.
    GBytes* bytes = g_bytes_new(reply_text.data(), reply_text.size());
    JSCValue* value = jsc_value_new_string_from_bytes(context_, bytes);
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
    g_bytes_unref(bytes);
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// The answer to one carrier request: a header text, and each byte buffer in a memory
// file beside it.
class CarrierReply final : public ReplyChannel {
 public:
  explicit CarrierReply(WebKitUserMessage* request)
      : request_(static_cast<WebKitUserMessage*>(g_object_ref(request))) {}
  ~CarrierReply() override { g_object_unref(request_); }
  CarrierReply(const CarrierReply&) = delete;
  CarrierReply& operator=(const CarrierReply&) = delete;

  void send_value(std::string_view json, std::span<const BytePart> parts) override {
    GUnixFDList* files = g_unix_fd_list_new();
    // More buffers than one message may carry as files fall back to inline number arrays, sent
    // with an empty file list.
    if (parts.size() > carrier_wire::max_message_files) {
      send(reply_with_bytes_inline(json, parts), files);
      return;
    }
    for (const BytePart& part : parts) {
      const int file = carrier_wire::write_memory_file(part.bytes->data(), part.bytes->size());
      const bool added = file >= 0 && g_unix_fd_list_append(files, file, nullptr) >= 0;
      // The list holds its own duplicate of an appended descriptor, so this copy is closed whether
      // or not the append worked.
      if (file >= 0) {
        close(file);
      }
      // On failure the files appended so far go with the list, and the page gets an error, not a
      // partial answer.
      if (!added) {
        g_object_unref(files);
        send_error("no memory file could hold the answer's bytes");
        return;
      }
    }
    send(parts.empty() ? ok_reply(json) : carried_ok_reply(json, parts), files);
  }
  void send_error(std::string_view text) override {
    GUnixFDList* none = g_unix_fd_list_new();
    send(error_reply(text), none);
  }

 private:
  void send(const std::string& header, GUnixFDList* files) {
    // The header and the file count go together as a (su) tuple; the message keeps its own
    // reference to the list, so this one is dropped afterwards.
    const auto count = static_cast<guint32>(g_unix_fd_list_get_length(files));
    webkit_user_message_send_reply(
        request_,
        webkit_user_message_new_with_fd_list(carrier_wire::reply_message,
                                             g_variant_new("(su)", header.c_str(), count), files));
    g_object_unref(files);
  }

  WebKitUserMessage* request_;
};

gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  // FALSE leaves other user messages to other handlers of the signal.
  if (std::string_view(webkit_user_message_get_name(message)) != carrier_wire::request_message) {
    return FALSE;
  }
  const auto* link = static_cast<const BridgeLink*>(data);
  // The reply exists before parsing, so a malformed request still gets an error answer.
  PendingReply pending(std::make_unique<CarrierReply>(message));
  auto request = read_carrier_request(message);
  if (!request) {
    pending.error("invalid bridge request: " + request.error());
    // TRUE tells WebKit the message was taken.
    return TRUE;
  }
  link->handler->page_request(link->id, request->header, std::move(request->buffers),
                              std::move(pending));
  return TRUE;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  const auto* link = static_cast<const BridgeLink*>(data);
  PendingReply pending(std::make_unique<ScriptMessageReply>(reply, jsc_value_get_context(value)));
  if (!jsc_value_is_string(value)) {
    pending.error("invalid bridge request: not a JSON text");
    return TRUE;
  }
  // request_text points into this buffer, freed as soon as page_request returns, so a handler that
  // keeps it must copy it.
  char* text = jsc_value_to_string(value);
  link->handler->page_request(link->id, text, {}, std::move(pending));
  g_free(text);
  return TRUE;
}

template <typename Callback>
void connect_link(gpointer instance, const char* signal, Callback callback,
                  PageRequestHandler& handler, std::uint64_t id) {
  // The destroy notify deletes the BridgeLink when the connection is disconnected or its instance
  // finalized.
  g_signal_connect_data(
      instance, signal, G_CALLBACK(callback), new BridgeLink{&handler, id},
      [](gpointer data, GClosure*) { delete static_cast<BridgeLink*>(data); }, GConnectFlags(0));
}

}  // namespace

void connect_page_bridge(WebKitUserContentManager* content, WebKitWebView* view,
                         PageRequestHandler& handler, std::uint64_t id) {
  // A null world name registers the handler in the default script world.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, handler_name,
                                                                         nullptr);
  // The signal detail matches handler_name, so only messages to that handler reach
  // on_script_message.
  connect_link(content, "script-message-with-reply-received::vantrel", on_script_message, handler,
               id);
  connect_link(view, "user-message-received", on_user_message, handler, id);
}

}  // namespace vantrel
