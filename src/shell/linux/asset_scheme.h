#pragma once
// The asset:// scheme: local files for our pages (thumbnails, recordings,
// screenshots), GET only, with Range answers (206, 416) so that video can
// seek, and only what the asset scope allows. Called on the main thread; the
// file is opened on the blocking pool and the request finished back on the
// main thread.
#include <webkit2/webkit2.h>

#include "shell/asset_scope.h"
#include "shell/linux/gtk_windows.h"

namespace shell::gtk {

void handle_asset_request(WebKitURISchemeRequest* request, const AssetScope& scope, GtkWindows& windows);

}  // namespace shell::gtk
