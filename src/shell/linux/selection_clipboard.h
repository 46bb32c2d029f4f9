#pragma once
// The CLIPBOARD selection on GTK: text, PNG images (offered as image/png) and
// file references (text/uri-list, x-special/gnome-copied-files and the path as
// text). The data stays with us, and is served to other programs, until
// something else takes the clipboard.
#include "shell/clipboard.h"

namespace shell::gtk {

class SelectionClipboard final : public Clipboard {
 protected:
  bool write_text_on_main(const std::string& text) override;
  bool write_png_on_main(const std::string& png) override;
  bool write_file_reference_on_main(const std::string& path) override;
};

}  // namespace shell::gtk
