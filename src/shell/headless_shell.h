#pragma once
// A desktop without a display, for the core's tests: it keeps windows as
// records, remembers every event sent to a page, every dialog, opener call and
// clipboard write, and lets a test play the user (close a window, answer a
// dialog) or a page (call a command). Its monitors are a list the test sets
// (none until then).
//
// It starts a thread of its own that acts as the main thread for as long as
// the object lives (only one desktop at a time per process). Every method is
// safe from any thread; window operations and event handlers run on that main
// thread, as with the real back end.
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/headless_desktop_extras.h"
#include "shell/shell.h"

namespace shell {

class HeadlessShell final : public Shell {
 public:
  struct WindowRecord {
    WindowOptions options;  // as built, then changed by the calls below
    bool visible = false;
    bool minimized = false;
    bool focused = false;
    bool click_through = false;
    int raised = 0;  // calls of raise()
  };
  struct SentEvent {
    std::string label;  // the window that got it
    std::string name;
    std::string payload;
  };
  struct OpenerCall {
    std::string action;  // "open_path", "open_url" or "reveal_path"
    std::string target;
  };
  struct ClipboardWrite {
    std::string kind;  // "text", "png" or "file"
    std::string data;
  };

  HeadlessShell();
  ~HeadlessShell() override;

  Windows& windows() override;
  Dialogs& dialogs() override;
  Opener& opener() override;
  Clipboard& clipboard() override;
  AssetScope& asset_scope() override { return asset_scope_; }
  Monitors& monitors() override;
  HeadlessTray& tray() override { return tray_; }
  HeadlessGlobalShortcuts& global_shortcuts() override { return global_shortcuts_; }
  void set_ipc_handler(IpcHandler handler) override;
  int run() override;
  void quit(int exit_code) override;

  // What happened so far.
  std::optional<WindowRecord> window(const std::string& label) const;
  std::vector<SentEvent> sent_events() const;
  std::vector<std::string> dialog_titles() const;
  std::vector<OpenerCall> opener_calls() const;
  std::vector<ClipboardWrite> clipboard_writes() const;
  void clear_records();

  // Playing the user and the pages.
  // The window's close button: close_requested, then destroyed unless kept.
  void user_closes(const std::string& label);
  // Answers for the dialogs that come next (default: true, nothing, nothing).
  void answer_message_dialogs(bool answer);
  void answer_open_dialogs(std::optional<std::vector<std::string>> paths);
  void answer_save_dialogs(std::optional<std::string> path);
  // Makes the opener fail with `message` (empty: succeed again).
  void fail_opener(std::string message);
  // Holds the opener's answers back from now on, as a desktop that never
  // answers would (true), or stops doing so and answers every held call
  // (false).
  void hold_opener(bool hold);
  std::size_t held_opener_calls() const;
  // What monitors() answers from now on (default: no monitor, no primary, no
  // pointer).
  void set_monitors(std::vector<Monitor> list, std::optional<Monitor> primary = std::nullopt,
                    std::optional<Point> pointer = std::nullopt);
  // A page call, as the real shell delivers it: through the permission table,
  // then the handler on the main thread; waits for the answer. Nothing on
  // time-out.
  std::optional<IpcAnswer> call(IpcCall call, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Waits until every task posted to the main thread so far has run.
  void flush();

 private:
  class HeadlessWindows;
  class HeadlessDialogs;
  class HeadlessOpener;
  class HeadlessClipboard;
  class HeadlessMonitors;
  friend class HeadlessWindows;
  friend class HeadlessDialogs;
  friend class HeadlessOpener;
  friend class HeadlessClipboard;
  friend class HeadlessMonitors;

  void main_loop();
  void deliver(WindowEvent& event);

  mutable std::mutex mutex_;
  std::map<std::string, WindowRecord> windows_;
  std::vector<SentEvent> events_;
  std::vector<std::string> dialog_titles_;
  std::vector<OpenerCall> opener_calls_;
  std::vector<ClipboardWrite> clipboard_writes_;
  WindowEventHandler window_handler_;
  IpcHandler ipc_handler_;
  bool message_answer_ = true;
  std::optional<std::vector<std::string>> open_answer_;
  std::optional<std::string> save_answer_;
  std::string opener_failure_;
  bool opener_held_ = false;
  std::vector<std::function<void()>> held_opener_answers_;
  std::vector<Monitor> monitor_list_;
  std::optional<Monitor> primary_monitor_;
  std::optional<Point> pointer_;

  std::unique_ptr<HeadlessWindows> windows_facade_;
  std::unique_ptr<HeadlessDialogs> dialogs_facade_;
  std::unique_ptr<HeadlessOpener> opener_facade_;
  std::unique_ptr<HeadlessClipboard> clipboard_facade_;
  std::unique_ptr<HeadlessMonitors> monitors_facade_;
  AssetScope asset_scope_;
  HeadlessTray tray_;
  HeadlessGlobalShortcuts global_shortcuts_;

  std::mutex loop_mutex_;
  std::condition_variable loop_wake_;
  bool loop_woken_ = false;
  bool loop_stopping_ = false;
  std::optional<int> exit_code_;
  std::condition_variable quit_cv_;
  std::thread main_thread_;
};

}  // namespace shell
