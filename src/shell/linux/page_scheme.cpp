/*
 * Answers each request for the page scheme: the path is taken from the URL, IPC paths go to the
 * bridge, and the rest is looked up among the embedded files. Every branch finishes the request
 * itself or hands it to the bridge.
 */
#include "shell/linux/page_scheme.h"

#include "config/app_config.h"
#include "shell/ipc_route.h"
#include "shell/linux/embedded_web.h"
#include "shell/linux/scheme_response.h"
#include "shell/mime_types.h"

namespace shell::gtk {
namespace {

void answer_error(WebKitURISchemeRequest* request, guint status, const char* text) {
  finish_text(request, status,
              {{"Content-Type", "text/plain; charset=utf-8"},
               {"Content-Security-Policy", std::string(config::content_security_policy)}},
              text);
}

}  // namespace

void handle_page_request(WebKitURISchemeRequest* request, IpcBridge& ipc) {
  auto path = page_path_from_url(webkit_uri_scheme_request_get_uri(request));
  if (!path) return answer_error(request, 404, "Not found");

  // Has to come before the method check, which would turn away IPC calls made with POST.
  if (path->rfind(config::ipc_path_prefix, 0) == 0) {
    auto command = ipc_command_from_path(*path);
    if (!command) return answer_error(request, 400, "Bad command name");
    return ipc.handle(request, std::move(*command));
  }

  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // The string_view compares the text and not the pointers. A missing method is treated like GET.
  if (method && std::string_view(method) != "GET" && std::string_view(method) != "HEAD")
    return answer_error(request, 405, "Method not allowed");
  GBytes* bytes = embedded_web_file(*path);
  if (!bytes) return answer_error(request, 404, "Not found");
  finish_bytes(request, 200,
               {{"Content-Type", std::string(mime_type_for_path(*path == "/" ? "/index.html" : *path))},
                {"Content-Security-Policy", std::string(config::content_security_policy)},
                {"X-Content-Type-Options", "nosniff"},
                {"Cache-Control", "no-cache"}},
               bytes);
  // Drops the reference received from the lookup; finish_bytes has taken its own.
  g_bytes_unref(bytes);
}

}  // namespace shell::gtk
