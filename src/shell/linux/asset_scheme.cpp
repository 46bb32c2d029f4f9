/*
 * Answers a page's request for a local file. handle_asset_request checks the caller, method and
 * address on the main thread, then posts the opening to the blocking pool; that task posts
 * finish_asset back to the main thread, which picks status, headers and body stream. A reference
 * held by the two closures carries the request across the threads. Each path ends in exactly one
 * answer, either through answer_status or through finish_request.
 */
#include "shell/linux/asset_scheme.h"

#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <unistd.h>

#include <exception>
#include <memory>
#include <string>

#include "base/unique_fd.h"

#include "config/app_config.h"
#include "base/task_pool.h"
#include "shell/asset_file.h"
#include "shell/asset_scope.h"
#include "shell/byte_range.h"
#include "shell/ipc_route.h"
#include "shell/linux/bounded_input_stream.h"
#include "shell/linux/gobject_ptr.h"
#include "shell/linux/scheme_response.h"
#include "shell/main_thread.h"

namespace shell::gtk {
namespace {

// Reading the answers from our pages (a canvas, fetch) needs CORS: the asset
// origin is not the page's.
HeaderList base_headers() {
  // CORS hides Content-Range and Accept-Ranges from page scripts unless they are listed here.
  // answer_status sends these headers too, so a page can read the status of a refusal.
  return {{"Access-Control-Allow-Origin", std::string(config::page_origin)},
          {"Access-Control-Expose-Headers", "Content-Range, Content-Length, Accept-Ranges"}};
}

void answer_status(WebKitURISchemeRequest* request, guint status, const char* text) {
  HeaderList h = base_headers();
  h.emplace_back("Content-Type", "text/plain; charset=utf-8");
  finish_text(request, status, h, text);
}


// Finishes the request with the opened file (or the refusal), on the main
// thread.
void finish_asset(WebKitURISchemeRequest* request, AssetFile file, const std::string& range_header) {
  if (file.status == 400) return answer_status(request, 400, "Bad file address");
  if (file.status == 404) return answer_status(request, 404, "Not found");
  // Every status other than 200, 400 and 404 ends as 403, so the code below runs only for 200.
  if (file.status != 200) return answer_status(request, 403, "Forbidden");
  ByteRange range = parse_byte_range(range_header, file.size);

  HeaderList headers = base_headers();
  headers.emplace_back("Accept-Ranges", "bytes");
  switch (range.kind) {
    case ByteRange::Kind::unsatisfiable:
      headers.emplace_back("Content-Range", content_range(range, file.size));
      return finish_request(request, 416, headers, nullptr, 0);
    case ByteRange::Kind::partial: {
      // The seek must come before release(), while `file` still holds the descriptor. The stream
      // then reads from that offset: with first 100 and length 50, the page gets bytes 100 to 149.
      if (::lseek(file.fd.get(), static_cast<off_t>(range.first), SEEK_SET) < 0)
        return answer_status(request, 500, "Cannot read the file");
      // TRUE hands the descriptor to the stream, which closes it; release() keeps `file` from
      // closing it a second time.
      auto stream = adopt_object(g_unix_input_stream_new(file.fd.release(), TRUE));
      auto part = adopt_object(bounded_input_stream_new(stream.get(), range.length()));
      headers.emplace_back("Content-Type", std::string(file.content_type));
      headers.emplace_back("Content-Length", std::to_string(range.length()));
      headers.emplace_back("Content-Range", content_range(range, file.size));
      return finish_request(request, 206, headers, part.get(), static_cast<gint64>(range.length()));
    }
    case ByteRange::Kind::whole:
      headers.emplace_back("Content-Type", std::string(file.content_type));
      headers.emplace_back("Content-Length", std::to_string(file.size));
      // A file still growing (a recording) sends what the header announced.
      auto stream = adopt_object(g_unix_input_stream_new(file.fd.release(), TRUE));
      // The bounded stream takes its own reference to `stream`, so the local one may go when this
      // function returns.
      auto whole = adopt_object(bounded_input_stream_new(stream.get(), file.size));
      return finish_request(request, 200, headers, whole.get(), static_cast<gint64>(file.size));
  }
}

}  // namespace

void handle_asset_request(WebKitURISchemeRequest* request, const AssetScope& scope, GtkWindows& windows) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
  // Both tests are needed: the view must belong to one of our windows, and that window must be
  // showing one of our own pages at this moment. A view without a URL is refused too.
  if (!windows.find_by_view(view) || !page || !is_own_page_url(page)) return answer_status(request, 403, "Forbidden");
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // A missing method is let through as if it were GET.
  if (method && std::string_view(method) != "GET") return answer_status(request, 405, "Method not allowed");

  auto path = asset_path_from_url(webkit_uri_scheme_request_get_uri(request));
  if (!path) return answer_status(request, 400, "Bad file address");
  std::string range_header;
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request))
    if (const char* range = soup_message_headers_get_one(h, "Range")) range_header = range;

  // The file is opened on the blocking pool: a file on a stalled mount must
  // not freeze the windows. The request is finished back on the main thread.
  auto rules = scope.rules();
  // The handler returns before the answer is ready, so this reference keeps the request alive
  // until finish_asset has run. The task takes `rules` rather than `scope`, which is only a
  // reference of the caller's.
  auto held = GObjectPtr<WebKitURISchemeRequest>::ref(request);
  try {
    base::blocking_pool().post([rules, path = std::move(*path), range_header = std::move(range_header),
                                held = std::move(held)]() mutable {
      // The inner lambda is not mutable, so its captures are const; through the shared pointer the
      // file can still be moved out.
      auto file = std::make_shared<AssetFile>(open_asset(*rules, path));
      run_on_main([file, range_header = std::move(range_header), held = std::move(held)] {
        finish_asset(held.get(), std::move(*file), range_header);
      });
    });
  } catch (const std::exception&) {
    // `held` may already have been moved into the task, so the answer goes through `request`,
    // which the caller still keeps alive during this call.
    answer_status(request, 503, "Busy");
  }
}

}  // namespace shell::gtk
