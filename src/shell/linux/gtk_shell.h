/*
 * Puts the parts of the desktop shell together in one object and hands each out through the Shell
 * interface. A shell comes only from create(), since the constructor is private, and failure
 * arrives as an error result. The accessors return references to parts the shell owns, so none may
 * be used after the shell is gone. Some parts are held by value and others by pointer; those
 * pointers are dereferenced unchecked and must be set before an accessor is called.
 */
#pragma once
// The desktop shell on GTK3 + WebKitGTK 4.1 + X11. The thread that builds it
// becomes the main thread and must be the one that calls run().
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "shell/shell.h"
#include "shell/linux/desktop_appearance.h"
#include "shell/linux/gdk_monitors.h"
#include "shell/linux/gobject_ptr.h"
#include "shell/linux/gtk_dialogs.h"
#include "shell/linux/gtk_opener.h"
#include "shell/linux/gtk_windows.h"
#include "shell/linux/indicator_tray.h"
#include "shell/linux/ipc_bridge.h"
#include "shell/linux/media_server.h"
#include "shell/linux/page_commands.h"
#include "shell/linux/selection_clipboard.h"
#include "shell/linux/x11_global_shortcuts.h"

namespace shell::gtk {

class GtkShell final : public Shell {
 public:
  // Fails when GTK cannot open the display.
  static Result<std::unique_ptr<GtkShell>> create(const ShellOptions& options);
  ~GtkShell() override;

  Windows& windows() override { return *windows_; }
  Dialogs& dialogs() override { return *dialogs_; }
  Opener& opener() override { return opener_; }
  Clipboard& clipboard() override { return clipboard_; }
  AssetScope& asset_scope() override { return asset_scope_; }
  Monitors& monitors() override { return monitors_; }
  Tray& tray() override { return tray_; }
  GlobalShortcuts& global_shortcuts() override { return shortcuts_; }
  void set_ipc_handler(IpcHandler handler) override { ipc_->set_handler(std::move(handler)); }
  int run() override;
  void quit(int exit_code) override;

  // Main thread: the back end's own objects, for tests and benchmarks.
  GtkWindows& gtk_windows() { return *windows_; }
  WebKitWebContext* web_context() { return context_.get(); }
  WebKitUserContentManager* content_manager() { return content_manager_.get(); }

 private:
  explicit GtkShell(const ShellOptions& options);
  void build();

  ShellOptions options_;
  // Members are destroyed in reverse order, so these shared web objects, declared before windows_,
  // are released after the windows that use them.
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitUserContentManager> content_manager_;
  GObjectPtr<WebKitSettings> settings_;
  GObjectPtr<WebKitSettings> see_through_settings_;
  std::unique_ptr<GtkWindows> windows_;
  std::unique_ptr<GtkDialogs> dialogs_;
  std::unique_ptr<PageCommands> page_commands_;
  std::unique_ptr<IpcBridge> ipc_;
  GtkOpener opener_;
  SelectionClipboard clipboard_;
  AssetScope asset_scope_;
  // Takes asset_scope_ in its initializer, so it must stay declared after it: built later,
  // destroyed earlier.
  MediaServer media_server_{asset_scope_};
  GdkMonitors monitors_;
  IndicatorTray tray_;
  X11GlobalShortcuts shortcuts_;
  std::unique_ptr<DesktopColorScheme> color_scheme_;
  GMainLoop* loop_ = nullptr;
  // Stays 0 unless something sets another code.
  int exit_code_ = 0;
};

}  // namespace shell::gtk
