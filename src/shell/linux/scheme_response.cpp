/*
 * Three layers that end in one WebKit response: text is wrapped as bytes, bytes as a memory
 * stream, and the stream is sent with its status and headers. WebKit may read the body after these
 * functions return, so each layer passes on ownership by reference counting.
 */
#include "shell/linux/scheme_response.h"

#include "shell/linux/gobject_ptr.h"

namespace shell::gtk {

void finish_request(WebKitURISchemeRequest* request, guint status, const HeaderList& headers, GInputStream* body,
                    gint64 length) {
  GObjectPtr<GInputStream> stream;
  if (body) {
    stream = GObjectPtr<GInputStream>::ref(body);
  } else {
    // Without a body the length is forced to 0, whatever the caller passed, so it matches the
    // empty stream.
    stream = adopt_object(g_memory_input_stream_new());
    length = 0;
  }
  auto response = adopt_object(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) soup_message_headers_append(h, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), h);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish_bytes(WebKitURISchemeRequest* request, guint status, const HeaderList& headers, GBytes* bytes) {
  auto stream = adopt_object(g_memory_input_stream_new_from_bytes(bytes));
  finish_request(request, status, headers, stream.get(), static_cast<gint64>(g_bytes_get_size(bytes)));
}

void finish_text(WebKitURISchemeRequest* request, guint status, const HeaderList& headers, std::string text) {
  // The bytes point straight into this heap string without a copy, so the pointer has to be taken
  // after the move. The string is deleted when the last reference to the bytes goes.
  auto* heap = new std::string(std::move(text));
  GBytes* bytes = g_bytes_new_with_free_func(heap->data(), heap->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, heap);
  finish_bytes(request, status, headers, bytes);
  g_bytes_unref(bytes);
}

}  // namespace shell::gtk
