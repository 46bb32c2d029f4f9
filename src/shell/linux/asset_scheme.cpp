#include "shell/linux/asset_scheme.h"

#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/unique_fd.h"

#include "config/app_config.h"
#include "shell/asset_scope.h"
#include "shell/byte_range.h"
#include "shell/ipc_route.h"
#include "shell/linux/bounded_input_stream.h"
#include "shell/linux/gobject_ptr.h"
#include "shell/linux/scheme_response.h"
#include "shell/mime_types.h"

namespace shell::gtk {
namespace {

// Reading the answers from our pages (a canvas, fetch) needs CORS: the asset
// origin is not the page's.
HeaderList base_headers() {
  return {{"Access-Control-Allow-Origin", std::string(config::page_origin)},
          {"Access-Control-Expose-Headers", "Content-Range, Content-Length, Accept-Ranges"}};
}

// The path of an open file as the kernel resolved it; empty when unknown.
std::string opened_path(int fd) {
  char buf[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return {};
  return std::string(buf, static_cast<size_t>(n));
}

void answer_status(WebKitURISchemeRequest* request, guint status, const char* text) {
  HeaderList h = base_headers();
  h.emplace_back("Content-Type", "text/plain; charset=utf-8");
  finish_text(request, status, h, text);
}

}  // namespace

void handle_asset_request(WebKitURISchemeRequest* request, const AssetScope& scope, GtkWindows& windows) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
  if (!windows.find_by_view(view) || !page || !is_own_page_url(page)) return answer_status(request, 403, "Forbidden");
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method && std::string_view(method) != "GET") return answer_status(request, 405, "Method not allowed");

  auto path = asset_path_from_url(webkit_uri_scheme_request_get_uri(request));
  if (!path) return answer_status(request, 400, "Bad file address");
  // The file is opened first and the scope is asked about the file that was
  // opened (its path as the kernel resolved it), so a link swapped in between
  // a check and an open cannot lead outside the scope.
  base::UniqueFd fd(::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  AssetScope::Decision d = scope.check(fd ? opened_path(fd.get()) : *path);
  struct stat st{};
  if (d.status == 200 && (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))) d.status = 403;
  if (d.status == 400) return answer_status(request, 400, "Bad file address");
  if (d.status == 404) return answer_status(request, 404, "Not found");
  if (d.status != 200) return answer_status(request, 403, "Forbidden");
  d.size = static_cast<std::uint64_t>(st.st_size);
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);

  const char* range_header = nullptr;
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request))
    range_header = soup_message_headers_get_one(h, "Range");
  ByteRange range = parse_byte_range(range_header ? range_header : "", d.size);

  HeaderList headers = base_headers();
  headers.emplace_back("Accept-Ranges", "bytes");
  switch (range.kind) {
    case ByteRange::Kind::unsatisfiable:
      headers.emplace_back("Content-Range", content_range(range, d.size));
      return finish_request(request, 416, headers, nullptr, 0);
    case ByteRange::Kind::partial: {
      if (::lseek(fd.get(), static_cast<off_t>(range.first), SEEK_SET) < 0)
        return answer_status(request, 500, "Cannot read the file");
      auto stream = adopt_object(g_unix_input_stream_new(fd.release(), TRUE));
      auto part = adopt_object(bounded_input_stream_new(stream.get(), range.length()));
      headers.emplace_back("Content-Type", std::string(mime_type_for_path(d.file.native())));
      headers.emplace_back("Content-Length", std::to_string(range.length()));
      headers.emplace_back("Content-Range", content_range(range, d.size));
      return finish_request(request, 206, headers, part.get(), static_cast<gint64>(range.length()));
    }
    case ByteRange::Kind::whole:
      headers.emplace_back("Content-Type", std::string(mime_type_for_path(d.file.native())));
      headers.emplace_back("Content-Length", std::to_string(d.size));
      // A file still growing (a recording) sends what the header announced.
      auto stream = adopt_object(g_unix_input_stream_new(fd.release(), TRUE));
      auto whole = adopt_object(bounded_input_stream_new(stream.get(), d.size));
      return finish_request(request, 200, headers, whole.get(), static_cast<gint64>(d.size));
  }
}

}  // namespace shell::gtk
