#pragma once
// The desktop shell as the core sees it: the event loop, the web windows and
// their pages, the IPC entry, dialogs, the opener, the clipboard, the asset
// scope, the monitors, the tray icon and the global shortcuts. One back end
// implements it (GTK3 + WebKitGTK + X11, in src/shell/linux); HeadlessShell
// stands in for it in the core's tests.
//
// Threads: build the desktop and call `run` on the thread that is to be the
// main thread. The facilities say for themselves which calls are safe from
// other threads; `quit` is safe from any thread.
#include <memory>
#include <string>

#include "shell/asset_scope.h"
#include "shell/clipboard.h"
#include "shell/dialogs.h"
#include "shell/global_shortcuts.h"
#include "shell/ipc.h"
#include "shell/monitors.h"
#include "shell/opener.h"
#include "shell/result.h"
#include "shell/tray.h"
#include "shell/windows.h"

namespace shell {

class Shell {
 public:
  virtual ~Shell();

  virtual Windows& windows() = 0;
  virtual Dialogs& dialogs() = 0;
  virtual Opener& opener() = 0;
  virtual Clipboard& clipboard() = 0;
  virtual AssetScope& asset_scope() = 0;
  virtual Monitors& monitors() = 0;
  virtual Tray& tray() = 0;
  virtual GlobalShortcuts& global_shortcuts() = 0;

  // The one handler of the pages' application commands. Install it before
  // `run` (or on the main thread).
  virtual void set_ipc_handler(IpcHandler handler) = 0;

  // Runs the event loop until `quit`; returns the code given to it.
  virtual int run() = 0;
  virtual void quit(int exit_code) = 0;
};

struct ShellOptions {
  std::string app_id;        // names the program to the desktop and its WebKit data folders
  std::string program_name;  // the X11 class and process name ("qelvar")
  // Lets WebKitWebDriver drive the windows (test runs only): automation is
  // allowed, and pages may call the test commands automation.echo and
  // automation.emit.
  bool automation = false;
};

// The platform back end (defined in src/shell/linux; linked into the program,
// not into the core's tests). Fails when there is no display.
Result<std::unique_ptr<Shell>> create_shell(const ShellOptions& options);

// The desktop of this process while one exists (set when it is built, cleared
// when it is destroyed); nullptr before and after.
Shell* current_shell();

namespace detail {
// For back ends: registers the desktop that current_shell() reports.
void set_current_shell(Shell* desktop);
}  // namespace detail

}  // namespace shell
