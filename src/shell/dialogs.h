#pragma once
// Native message and file dialogs. Texts are shown as plain text, never as
// markup. Each call returns at once; the answer comes to `done` on the main
// thread when the user has answered. Callable from any thread.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace shell {

enum class MessageKind { info, warning, error };
enum class MessageButtons { ok, ok_cancel, yes_no };

struct MessageDialog {
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::info;
  MessageButtons buttons = MessageButtons::ok;
  std::string ok_label;      // replaces the "OK" / "Yes" button's text when set
  std::string cancel_label;  // replaces the "Cancel" / "No" button's text when set
  std::string parent;        // label of the window it belongs to; empty: none
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without dots: "mp4", "gif"
};

struct OpenDialog {
  std::string title;
  std::string default_path;  // folder to start in, or a file to preselect
  bool directory = false;    // choose folders instead of files
  bool multiple = false;
  std::vector<FileFilter> filters;
  std::string parent;
};

struct SaveDialog {
  std::string title;
  std::string default_path;  // proposed file (folder and name)
  std::vector<FileFilter> filters;
  std::string parent;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // true: OK / Yes; false: Cancel / No / closed.
  virtual void message(MessageDialog dialog, std::function<void(bool)> done) = 0;
  // Nothing when cancelled; otherwise the chosen paths (one unless `multiple`).
  virtual void open(OpenDialog dialog, std::function<void(std::optional<std::vector<std::string>>)> done) = 0;
  virtual void save(SaveDialog dialog, std::function<void(std::optional<std::string>)> done) = 0;
};

}  // namespace shell
