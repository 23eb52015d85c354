// The page end of the bridge's byte carrier, loaded by WebKit into every web process
// of the program. It gives the program's own pages one function,
// `__vantrelCarrier.send(header, buffers, callback)`: the header text and the byte
// buffers go to the program as one message, raw, and the answer comes back the same
// way as `callback(null, header, buffers)`, or `callback(reason)` when it cannot be
// sent. Bytes are copied once each way, between the page's buffers and the message.
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <string>

namespace {

constexpr char kRequest[] = "vantrel:request";

// The origin of the program's pages, handed over by the program.
std::string page_origin;

// Each document of a page counts one generation; an answer for an earlier document
// is dropped, not handed to a page that is gone.
constexpr char kGenerationKey[] = "vantrel-carrier-generation";

guint generation_of(WebKitWebPage* page) {
  return GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(page), kGenerationKey));
}

struct PendingCall {
  JSCValue* callback;
  guint generation;
};

void call_back_with_reason(JSCValue* callback, const char* reason) {
  JSCValue* result = jsc_value_function_call(callback, G_TYPE_STRING, reason, G_TYPE_NONE);
  g_object_unref(result);
}

JSCValue* page_buffers(JSCContext* context, GVariant* buffers) {
  JSCValue* list = jsc_value_new_array(context, G_TYPE_NONE);
  const gsize count = g_variant_n_children(buffers);
  for (gsize i = 0; i < count; ++i) {
    GVariant* buffer = g_variant_get_child_value(buffers, i);
    gsize size = 0;
    const void* bytes = g_variant_get_fixed_array(buffer, &size, 1);
    // The page's heap keeps its buffers apart: they are made there and filled.
    JSCValue* view = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
    gsize length = 0;
    void* into = jsc_value_typed_array_get_data(view, &length);
    if (size > 0) {
      std::memcpy(into, bytes, size);
    }
    jsc_value_object_set_property_at_index(list, static_cast<guint>(i), view);
    g_object_unref(view);
    g_variant_unref(buffer);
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
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(saay)"))) {
      call_back_with_reason(call->callback, "the program's answer is malformed");
    } else {
      const gchar* header = nullptr;
      GVariant* buffers = nullptr;
      g_variant_get(parameters, "(&s@aay)", &header, &buffers);
      JSCContext* context = jsc_value_get_context(call->callback);
      JSCValue* header_value = jsc_value_new_string(context, header);
      JSCValue* list = page_buffers(context, buffers);
      JSCValue* none = jsc_value_new_null(context);
      JSCValue* returned =
          jsc_value_function_call(call->callback, JSC_TYPE_VALUE, none, JSC_TYPE_VALUE,
                                  header_value, JSC_TYPE_VALUE, list, G_TYPE_NONE);
      g_object_unref(returned);
      g_object_unref(none);
      g_object_unref(list);
      g_object_unref(header_value);
      g_variant_unref(buffers);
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

// The bytes of a Uint8Array (or another byte view) or an ArrayBuffer, copied.
GVariant* message_buffer(JSCValue* value) {
  gsize size = 0;
  const void* data = nullptr;
  if (jsc_value_is_typed_array(value)) {
    data = jsc_value_typed_array_get_data(value, &size);
  } else if (jsc_value_is_array_buffer(value)) {
    data = jsc_value_array_buffer_get_data(value, &size);
  } else {
    return nullptr;
  }
  GBytes* bytes = g_bytes_new(size > 0 ? data : nullptr, size);
  GVariant* buffer = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE);
  g_bytes_unref(bytes);
  return buffer;
}

void send(GPtrArray* arguments, gpointer data) {
  auto* page = static_cast<WebKitWebPage*>(data);
  JSCContext* context = jsc_context_get_current();
  if (arguments->len != 3 || !jsc_value_is_string(static_cast<JSCValue*>(arguments->pdata[0])) ||
      !jsc_value_is_array(static_cast<JSCValue*>(arguments->pdata[1])) ||
      !jsc_value_is_function(static_cast<JSCValue*>(arguments->pdata[2]))) {
    jsc_context_throw(context, "send(header, buffers, callback)");
    return;
  }
  auto* list = static_cast<JSCValue*>(arguments->pdata[1]);
  auto* callback = static_cast<JSCValue*>(arguments->pdata[2]);
  GVariantBuilder buffers;
  g_variant_builder_init(&buffers, G_VARIANT_TYPE("aay"));
  JSCValue* length = jsc_value_object_get_property(list, "length");
  const auto count = static_cast<guint>(jsc_value_to_int32(length));
  g_object_unref(length);
  for (guint i = 0; i < count; ++i) {
    JSCValue* value = jsc_value_object_get_property_at_index(list, i);
    GVariant* buffer = message_buffer(value);
    g_object_unref(value);
    if (!buffer) {
      g_variant_builder_clear(&buffers);
      jsc_context_throw(context, "the buffers must be Uint8Arrays or ArrayBuffers");
      return;
    }
    g_variant_builder_add_value(&buffers, buffer);
  }
  char* header = jsc_value_to_string(static_cast<JSCValue*>(arguments->pdata[0]));
  GVariant* parameters = g_variant_new("(s@aay)", header, g_variant_builder_end(&buffers));
  g_free(header);
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(kRequest, parameters), nullptr, on_answer,
      new PendingCall{static_cast<JSCValue*>(g_object_ref(callback)), generation_of(page)});
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  if (!webkit_frame_is_main_frame(frame)) {
    return;
  }
  g_object_set_data(G_OBJECT(page), kGenerationKey, GUINT_TO_POINTER(generation_of(page) + 1));
  const char* uri = webkit_frame_get_uri(frame);
  if (!uri || !g_str_has_prefix(uri, page_origin.c_str())) {
    return;
  }
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* function = jsc_value_new_function_variadic(context, "send", G_CALLBACK(send), page,
                                                       nullptr, G_TYPE_NONE);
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
