#pragma once
// The shell's own commands that pages call directly ("window.*", "dialog.*"):
// what a window may do to itself and the native dialogs. The permission table
// has already let the call through. Main thread only.
#include <nlohmann/json.hpp>

#include <string>

#include "shell/dialogs.h"
#include "shell/ipc.h"
#include "shell/linux/gtk_windows.h"

namespace shell::gtk {

class PageCommands {
 public:
  PageCommands(GtkWindows& windows, Dialogs& dialogs) : windows_(windows), dialogs_(dialogs) {}

  // Runs `command` for the window `label`; answers through `resolver`. False
  // (nothing answered) when the shell has no such command.
  bool run(const std::string& label, const std::string& command, const nlohmann::json& args, IpcResolver resolver);

 private:
  bool run_window(WebWindow& w, const std::string& name, const nlohmann::json& args, const IpcResolver& resolver);
  bool run_dialog(const std::string& label, const std::string& name, const nlohmann::json& args,
                  const IpcResolver& resolver);

  GtkWindows& windows_;
  Dialogs& dialogs_;
};

}  // namespace shell::gtk
