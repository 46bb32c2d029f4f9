#pragma once
// Opening paths and addresses through GIO's default handlers, and revealing a
// file through the file manager's D-Bus interface
// (org.freedesktop.FileManager1.ShowItems), falling back to opening its
// folder. Never runs a shell. Callable from any thread; `done` runs on the
// main thread.
#include "shell/opener.h"

namespace shell::gtk {

class GtkOpener final : public Opener {
 public:
  void open_path(std::string path, Done done) override;
  void open_url(std::string url, Done done) override;
  void reveal_path(std::string path, Done done) override;
};

}  // namespace shell::gtk
