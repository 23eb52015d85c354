// The page end of the bridge's byte carrier, loaded by WebKit into every web process
// of the program. It gives the program's own pages one function,
// `__vantrelCarrier.send(header, buffers, callback)`: the header text and the byte
// buffers go to the program as one message, raw, and the answer comes back the same
// way as `callback(null, header, buffers)`, or `callback(reason)` when it cannot be
// sent. Each buffer travels as a memory file beside the message: copied once into it
// and once out of it.
#include <gio/gunixfdlist.h>
#include <webkit2/webkit-web-extension.h>

#include <string>

#include "shell/carrier_wire.h"

namespace {

// The origin of the program's pages, handed over by the program.
std::string page_origin;

// Each document of a page counts one generation; an answer for an earlier document
// is dropped, not handed to a page that is gone.
constexpr char generation_key[] = "vantrel-carrier-generation";

guint generation_of(WebKitWebPage* page) {
  return GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(page), generation_key));
}

struct PendingCall {
  JSCValue* callback;
  guint generation;
};

void call_back_with_reason(JSCValue* callback, const char* reason) {
  JSCValue* result = jsc_value_function_call(callback, G_TYPE_STRING, reason, G_TYPE_NONE);
  g_object_unref(result);
}

// The answer's buffers as Uint8Arrays, read from their files into the page's heap,
// which keeps its buffers apart; nothing when a file cannot be read.
JSCValue* page_buffers(JSCContext* context, GUnixFDList* files, guint32 count) {
  if (count > 0 && (!files || g_unix_fd_list_get_length(files) != static_cast<gint>(count))) {
    return nullptr;
  }
  JSCValue* list = jsc_value_new_array(context, G_TYPE_NONE);
  for (guint32 i = 0; i < count; ++i) {
    const int file = g_unix_fd_list_get(files, static_cast<gint>(i), nullptr);
    const auto size = file < 0 ? std::nullopt : vantrel::carrier_wire::memory_file_size(file);
    JSCValue* view =
        size ? jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, *size) : nullptr;
    gsize length = 0;
    const bool read = view && vantrel::carrier_wire::read_memory_file(
                                  file, jsc_value_typed_array_get_data(view, &length), *size);
    if (file >= 0) {
      close(file);
    }
    if (!read) {
      if (view) {
        g_object_unref(view);
      }
      g_object_unref(list);
      return nullptr;
    }
    jsc_value_object_set_property_at_index(list, i, view);
    g_object_unref(view);
  }
  return list;
}

void on_answer(GObject* source, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<PendingCall*>(data);
  auto* page = WEBKIT_WEB_PAGE(source);
  GError* error = nullptr;
  WebKitUserMessage* answer = webkit_web_page_send_message_to_view_finish(page, result, &error);
  if (call->generation != generation_of(page)) {
    // The document that asked is gone.
  } else if (!answer) {
    call_back_with_reason(call->callback, error->message);
  } else {
    GVariant* parameters = webkit_user_message_get_parameters(answer);
    const gchar* header = nullptr;
    guint32 count = 0;
    JSCContext* context = jsc_value_get_context(call->callback);
    JSCValue* list = nullptr;
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(su)"))) {
      g_variant_get(parameters, "(&su)", &header, &count);
      list = page_buffers(context, webkit_user_message_get_fd_list(answer), count);
    }
    if (!list) {
      call_back_with_reason(call->callback, "the program's answer is malformed");
    } else {
      JSCValue* header_value = jsc_value_new_string(context, header);
      JSCValue* none = jsc_value_new_null(context);
      JSCValue* returned =
          jsc_value_function_call(call->callback, JSC_TYPE_VALUE, none, JSC_TYPE_VALUE,
                                  header_value, JSC_TYPE_VALUE, list, G_TYPE_NONE);
      g_object_unref(returned);
      g_object_unref(none);
      g_object_unref(list);
      g_object_unref(header_value);
    }
  }
  if (answer) {
    g_object_unref(answer);
  }
  if (error) {
    g_error_free(error);
  }
  g_object_unref(call->callback);
  delete call;
}

bool is_buffer(JSCValue* value) {
  return jsc_value_is_typed_array(value) || jsc_value_is_array_buffer(value);
}

// The bytes of a Uint8Array (or another byte view) or an ArrayBuffer.
const void* buffer_data(JSCValue* value, gsize* size) {
  return jsc_value_is_typed_array(value) ? jsc_value_typed_array_get_data(value, size)
                                         : jsc_value_array_buffer_get_data(value, size);
}

// What stops a page's buffers from going, before any is copied: the program takes no
// more than its bound in one request.
const char* refusal_of_buffers(JSCValue* list, guint32 count) {
  std::size_t total = 0;
  for (guint32 i = 0; i < count; ++i) {
    JSCValue* value = jsc_value_object_get_property_at_index(list, i);
    gsize size = 0;
    const bool buffer = is_buffer(value);
    if (buffer) {
      buffer_data(value, &size);
    }
    g_object_unref(value);
    if (!buffer) {
      return "the buffers must be Uint8Arrays or ArrayBuffers";
    }
    total += size;
    if (total > vantrel::carrier_wire::max_carried_bytes) {
      return "one request carries at most 512 MiB of bytes";
    }
  }
  return nullptr;
}

// The page a document's `send` belongs to, held weakly: a document can still run
// while its page is being torn down, and must then be refused, not sent on.
GWeakRef* new_page_link(WebKitWebPage* page) {
  auto* link = g_new0(GWeakRef, 1);
  g_weak_ref_init(link, page);
  return link;
}

void free_page_link(gpointer data) {
  auto* link = static_cast<GWeakRef*>(data);
  g_weak_ref_clear(link);
  g_free(link);
}

void send_from_page(GPtrArray* arguments, WebKitWebPage* page) {
  JSCContext* context = jsc_context_get_current();
  if (arguments->len != 3 || !jsc_value_is_string(static_cast<JSCValue*>(arguments->pdata[0])) ||
      !jsc_value_is_array(static_cast<JSCValue*>(arguments->pdata[1])) ||
      !jsc_value_is_function(static_cast<JSCValue*>(arguments->pdata[2]))) {
    jsc_context_throw(context, "send(header, buffers, callback)");
    return;
  }
  auto* list = static_cast<JSCValue*>(arguments->pdata[1]);
  auto* callback = static_cast<JSCValue*>(arguments->pdata[2]);
  GUnixFDList* files = g_unix_fd_list_new();
  JSCValue* length = jsc_value_object_get_property(list, "length");
  const auto count = static_cast<guint32>(jsc_value_to_int32(length));
  g_object_unref(length);
  if (count > vantrel::carrier_wire::max_message_files) {
    g_object_unref(files);
    jsc_context_throw(context, "one message carries at most 252 byte buffers");
    return;
  }
  if (const char* refusal = refusal_of_buffers(list, count)) {
    g_object_unref(files);
    jsc_context_throw(context, refusal);
    return;
  }
  for (guint32 i = 0; i < count; ++i) {
    JSCValue* value = jsc_value_object_get_property_at_index(list, i);
    gsize size = 0;
    const void* data = buffer_data(value, &size);
    const char* refusal = nullptr;
    if (const int file = vantrel::carrier_wire::write_memory_file(data, size); file < 0) {
      refusal = "no memory file could hold the bytes";
    } else {
      if (g_unix_fd_list_append(files, file, nullptr) < 0) {
        refusal = "no memory file could hold the bytes";
      }
      close(file);
    }
    g_object_unref(value);
    if (refusal) {
      g_object_unref(files);
      jsc_context_throw(context, refusal);
      return;
    }
  }
  char* header = jsc_value_to_string(static_cast<JSCValue*>(arguments->pdata[0]));
  GVariant* parameters = g_variant_new("(su)", header, count);
  g_free(header);
  webkit_web_page_send_message_to_view(
      page,
      webkit_user_message_new_with_fd_list(vantrel::carrier_wire::request_message, parameters,
                                           files),
      nullptr, on_answer,
      new PendingCall{static_cast<JSCValue*>(g_object_ref(callback)), generation_of(page)});
  g_object_unref(files);
}

void send(GPtrArray* arguments, gpointer data) {
  auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(static_cast<GWeakRef*>(data)));
  if (!page) {
    jsc_context_throw(jsc_context_get_current(), "the page is gone");
    return;
  }
  send_from_page(arguments, page);
  g_object_unref(page);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  if (!webkit_frame_is_main_frame(frame)) {
    return;
  }
  g_object_set_data(G_OBJECT(page), generation_key, GUINT_TO_POINTER(generation_of(page) + 1));
  const char* uri = webkit_frame_get_uri(frame);
  if (!uri || !g_str_has_prefix(uri, page_origin.c_str())) {
    return;
  }
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* function = jsc_value_new_function_variadic(
      context, "send", G_CALLBACK(send), new_page_link(page), free_page_link, G_TYPE_NONE);
  JSCValue* carrier = jsc_value_new_object(context, nullptr, nullptr);
  jsc_value_object_define_property_data(carrier, "send", JSC_VALUE_PROPERTY_ENUMERABLE, function);
  JSCValue* global = jsc_context_get_global_object(context);
  jsc_value_object_define_property_data(global, "__vantrelCarrier", JSC_VALUE_PROPERTY_ENUMERABLE,
                                        carrier);
  g_object_unref(global);
  g_object_unref(carrier);
  g_object_unref(function);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension*, const GVariant* data) {
  if (data && g_variant_is_of_type(const_cast<GVariant*>(data), G_VARIANT_TYPE_STRING)) {
    page_origin = g_variant_get_string(const_cast<GVariant*>(data), nullptr);
  }
  if (page_origin.empty()) {
    return;
  }
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
