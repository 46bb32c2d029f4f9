#pragma once
// The app:// scheme: the packaged pages (GET app://localhost/<file>, each
// answered with its type and the content security policy) and the IPC
// endpoint under /__ipc__/. Main thread only.
#include <webkit2/webkit2.h>

#include "shell/linux/ipc_bridge.h"

namespace shell::gtk {

void handle_page_request(WebKitURISchemeRequest* request, IpcBridge& ipc);

}  // namespace shell::gtk
