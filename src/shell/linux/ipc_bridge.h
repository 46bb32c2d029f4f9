#pragma once
// The IPC endpoint: POSTs to app://localhost/__ipc__/<command> from our own
// pages. Checks the caller (one of our views, showing one of our pages) and the
// permission table, reads the body without blocking, hands the call to the
// core's handler, the shell's page commands or (with --automation) the test
// commands, and finishes the request on the main thread.
//
// Thread-safety: handle() runs on the main thread; the resolvers it hands out
// may answer from any thread (the answer is carried to the main thread).
#include <webkit2/webkit2.h>

#include <mutex>
#include <string>

#include "shell/ipc.h"
#include "shell/linux/gtk_windows.h"
#include "shell/linux/page_commands.h"

namespace shell::gtk {

class IpcBridge {
 public:
  IpcBridge(GtkWindows& windows, PageCommands& page_commands, bool automation)
      : windows_(windows), page_commands_(page_commands), automation_(automation) {}

  void set_handler(IpcHandler handler);
  void handle(WebKitURISchemeRequest* request, std::string command);

  // A resolver whose answer finishes `request` (a reference is held until then).
  static IpcResolver resolver_for(WebKitURISchemeRequest* request);

 private:
  struct PendingCall;
  static void read_body(PendingCall* call);
  static void on_body_read(GObject* source, GAsyncResult* result, gpointer data);
  void route(PendingCall& call);

  GtkWindows& windows_;
  PageCommands& page_commands_;
  bool automation_;
  std::mutex handler_mutex_;
  IpcHandler handler_;
};

}  // namespace shell::gtk
