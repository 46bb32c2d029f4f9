#pragma once
// Finishing WebKit scheme requests. Main thread only.
//
// Headers, Content-Type included, go into the response's header list: fetch()
// does not see a type set any other way. Errors are answered with a status and
// a body (never finish_error, whose message the page cannot read).
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell::gtk {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// `body` may be nullptr (empty body); `length` -1 when unknown.
void finish_request(WebKitURISchemeRequest* request, guint status, const HeaderList& headers, GInputStream* body,
                    gint64 length);
// Takes a reference of its own to `bytes`.
void finish_bytes(WebKitURISchemeRequest* request, guint status, const HeaderList& headers, GBytes* bytes);
void finish_text(WebKitURISchemeRequest* request, guint status, const HeaderList& headers, std::string text);

}  // namespace shell::gtk
