#pragma once
// Native dialogs on GTK: message boxes (texts as plain text, never markup)
// and the file chooser (GtkFileChooserNative, which uses the desktop portal
// where there is one). Callable from any thread; the dialogs live and answer
// on the main thread.
#include "shell/dialogs.h"
#include "shell/linux/gtk_windows.h"

namespace shell::gtk {

class GtkDialogs final : public Dialogs {
 public:
  explicit GtkDialogs(GtkWindows& windows) : windows_(windows) {}
  void message(MessageDialog dialog, std::function<void(bool)> done) override;
  void open(OpenDialog dialog, std::function<void(std::optional<std::vector<std::string>>)> done) override;
  void save(SaveDialog dialog, std::function<void(std::optional<std::string>)> done) override;

 private:
  GtkWindow* parent(const std::string& label);
  GtkWindows& windows_;
};

}  // namespace shell::gtk
