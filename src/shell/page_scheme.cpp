/*
 * Serves the program's pages to WebKit under its own URI scheme and turns page names into
 * addresses of that scheme. register_page_scheme installs answer, which parses each requested
 * address, checks the host, looks up the path with answer_page_request and returns its bytes and
 * content type, or fails the request. is_page_uri and served_page_key apply the same scheme and
 * host check to other addresses, and page_address builds an address from a relative page name.
 */
#include "shell/page_scheme.h"

#include <webkit2/webkit2.h>

#include <string>

namespace vantrel {
namespace {

// A heap copy of the table, alive while the scheme is registered and deleted by the destroy notify
// given in register_page_scheme.
struct SchemeData {
  PageTable pages;
};

void fail_request(WebKitURISchemeRequest* request, const std::string& message) {
  // Every failure, a bad address included, is reported as G_IO_ERROR_NOT_FOUND.
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void answer(WebKitURISchemeRequest* request, gpointer data) {
  const auto* scheme = static_cast<const SchemeData*>(data);
  const char* uri_text = webkit_uri_scheme_request_get_uri(request);
  // G_URI_FLAGS_ENCODED keeps percent escapes, so the path reaches answer_page_request as written.
  GUri* uri = g_uri_parse(uri_text, G_URI_FLAGS_ENCODED, nullptr);
  if (!uri) {
    fail_request(request, std::string("invalid page address ") + uri_text);
    return;
  }
  const char* host = g_uri_get_host(uri);
  const std::string path = g_uri_get_path(uri);
  // Only the host is checked; WebKit calls answer only for this scheme.
  const bool right_host = host && std::string_view(host) == page_host;
  // The host comparison and the path copy are made before the unref, since both strings belong to
  // uri.
  g_uri_unref(uri);
  if (!right_host) {
    fail_request(request, std::string("page ") + uri_text + " not found");
    return;
  }
  auto page = answer_page_request(scheme->pages, path);
  if (!page) {
    fail_request(request, page.error());
    return;
  }
  // The page's bytes move to a heap string that the GBytes free function deletes, so the body
  // lives as long as WebKit holds the stream, without a copy.
  auto* bytes = new std::string(std::move(page->bytes));
  GBytes* body = g_bytes_new_with_free_func(
      bytes->data(), bytes->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_content_type(response, page->content_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

}  // namespace

bool is_page_uri(std::string_view uri) {
  GUri* parsed = g_uri_parse(std::string(uri).c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!parsed) {
    return false;
  }
  const char* host = g_uri_get_host(parsed);
  // A different scheme or host, or an address without a host, is not one of the program's pages.
  const bool ours = std::string_view(g_uri_get_scheme(parsed)) == page_scheme_name && host &&
                    std::string_view(host) == page_host;
  g_uri_unref(parsed);
  return ours;
}

std::expected<std::string, std::string> page_address(std::string_view page) {
  const auto scheme_end = page.find(':');
  const auto path_start = page.find_first_of("/?#");
  if (page.starts_with("//") || (scheme_end != std::string_view::npos && scheme_end < path_start)) {
    return std::unexpected("window page must be a page of the program: " + std::string(page));
  }
  // Leading slashes go, so "/settings.html" and "settings.html" give the same address; an empty
  // name becomes index.html.
  while (page.starts_with('/')) {
    page.remove_prefix(1);
  }
  return std::string(page_scheme_name) + "://" + std::string(page_host) + "/" +
         std::string(page.empty() ? "index.html" : page);
}

// Applies the same check as is_page_uri but with an error text, then returns the table's key for
// the path.
std::expected<std::string, std::string> served_page_key(PageTable pages, std::string_view uri) {
  GUri* parsed = g_uri_parse(std::string(uri).c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!parsed) {
    return std::unexpected("invalid page address " + std::string(uri));
  }
  const char* host = g_uri_get_host(parsed);
  const bool ours = std::string_view(g_uri_get_scheme(parsed)) == page_scheme_name && host &&
                    std::string_view(host) == page_host;
  const std::string path = g_uri_get_path(parsed);
  g_uri_unref(parsed);
  if (!ours) {
    return std::unexpected("window page must be a page of the program: " + std::string(uri));
  }
  auto page = answer_page_request(pages, path);
  if (!page) {
    return std::unexpected(page.error());
  }
  return std::move(page->key);
}

void register_page_scheme(WebKitWebContext* context, PageTable pages) {
  const std::string scheme(page_scheme_name);
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(), answer, new SchemeData{pages},
      [](gpointer data) { delete static_cast<SchemeData*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Marking the scheme secure and CORS-enabled lets its pages be treated as secure origins and
  // take part in cross-origin requests.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace vantrel
