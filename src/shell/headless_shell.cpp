/*
 * Simulates a whole desktop in memory, with a thread of its own acting as the main thread. The
 * facades for windows, dialogs, opener, clipboard and monitors share the shell's records under
 * mutex_, while loop_mutex_ guards the loop flags and the exit code. Window changes and simulated
 * user actions run as tasks on that thread, and answers to dialogs and opener calls are posted
 * there too. Window events and IPC calls copy their handler under the lock and run it after
 * release, so a handler can call back into the shell. Construction waits until the thread accepts
 * tasks, and destruction joins it after a last drain.
 */
#include "shell/headless_shell.h"

#include "config/window_permissions.h"
#include "base/utf8.h"
#include "shell/ipc_route.h"
#include "shell/main_thread.h"
#include "shell/page_event.h"

namespace shell {
namespace {
// Longest time flush() waits for the main thread.
constexpr auto kWait = std::chrono::seconds(5);

Outcome no_window(std::string_view label) { return fail("window not found: " + std::string(label)); }
}  // namespace

// ---------------------------------------------------------------- windows

class HeadlessShell::HeadlessWindows final : public Windows {
 public:
  explicit HeadlessWindows(HeadlessShell& d) : d_(d) {}

  Outcome create(const WindowOptions& options) override {
    return call_on_main([&]() -> Outcome {
      if (options.label.empty()) return fail("a window needs a label");
      if (options.url.find("://") != std::string::npos && !is_own_page_url(options.url))
        return fail("refused to load " + options.url);
      std::lock_guard lock(d_.mutex_);
      // The duplicate test and the insertion share one lock. Without the test, emplace would leave
      // the existing window in place and still report success.
      if (d_.windows_.count(options.label)) return fail("a window labelled " + options.label + " already exists");
      WindowRecord r;
      r.options = options;
      r.visible = options.visible;
      // A window created hidden never starts focused, even when its options ask for focus.
      r.focused = options.visible && options.focus;
      // The live state is kept beside the options: set_click_through changes only this field, so
      // options.click_through still shows what was asked at creation.
      r.click_through = options.click_through;
      d_.windows_.emplace(options.label, std::move(r));
      return {};
    });
  }
  bool exists(std::string_view label) override {
    std::lock_guard lock(d_.mutex_);
    return d_.windows_.count(std::string(label)) > 0;
  }
  std::vector<std::string> labels() override {
    std::lock_guard lock(d_.mutex_);
    std::vector<std::string> out;
    for (const auto& [label, _] : d_.windows_) out.push_back(label);
    return out;
  }
  std::optional<bool> is_visible(std::string_view label) override {
    std::lock_guard lock(d_.mutex_);
    auto it = d_.windows_.find(std::string(label));
    if (it == d_.windows_.end()) return std::nullopt;
    return it->second.visible;
  }
  // Takes the same route as a user closing the window, so the event handler may veto it. Success
  // means the request was made, not that the window is gone. The existence check comes first
  // because user_closes() silently ignores an unknown label.
  Outcome close(std::string_view label) override {
    if (!exists(label)) return no_window(label);
    d_.user_closes(std::string(label));
    // user_closes() only hands over a task; waiting here lets the caller normally see the outcome
    // on return.
    d_.flush();
    return {};
  }
  // Removes the window without sending close_requested, so the handler cannot prevent it and only
  // hears of the destruction.
  Outcome destroy(std::string_view label) override {
    return call_on_main([&]() -> Outcome {
      {
        // This scope must end before deliver(), which locks the same non-recursive mutex.
        std::lock_guard lock(d_.mutex_);
        if (!d_.windows_.erase(std::string(label))) return no_window(label);
      }
      WindowEvent gone{WindowEventKind::destroyed, std::string(label)};
      d_.deliver(gone);
      return {};
    });
  }
  Outcome show(std::string_view label) override {
    return change(label, [](WindowRecord& w) { w.visible = true; });
  }
  Outcome hide(std::string_view label) override {
    // A hidden window cannot keep the focus; show() does not give it back.
    return change(label, [](WindowRecord& w) { w.visible = false; w.focused = false; });
  }
  Outcome focus(std::string_view label) override {
    // Focusing also shows and restores the window. Other windows keep their focused flag, so
    // several records may have it set.
    return change(label, [](WindowRecord& w) { w.visible = true; w.minimized = false; w.focused = true; });
  }
  Outcome minimize(std::string_view label) override {
    return change(label, [](WindowRecord& w) { w.minimized = true; w.focused = false; });
  }
  Outcome unminimize(std::string_view label) override {
    return change(label, [](WindowRecord& w) { w.minimized = false; });
  }
  Outcome set_title(std::string_view label, const std::string& title) override {
    return change(label, [&](WindowRecord& w) { w.options.title = title; });
  }
  Outcome set_position(std::string_view label, Point p) override {
    return change(label, [&](WindowRecord& w) { w.options.position = p; });
  }
  Outcome set_size(std::string_view label, Size s) override {
    return change(label, [&](WindowRecord& w) { w.options.size = s; });
  }
  Outcome set_min_size(std::string_view label, std::optional<Size> s) override {
    return change(label, [&](WindowRecord& w) { w.options.min_size = s; });
  }
  Outcome set_keep_above(std::string_view label, bool on) override {
    return change(label, [&](WindowRecord& w) { w.options.keep_above = on; });
  }
  Outcome set_sticky(std::string_view label, bool on) override {
    return change(label, [&](WindowRecord& w) { w.options.sticky = on; });
  }
  Outcome set_skip_taskbar(std::string_view label, bool on) override {
    return change(label, [&](WindowRecord& w) { w.options.skip_taskbar = on; });
  }
  Outcome set_click_through(std::string_view label, bool on) override {
    return change(label, [&](WindowRecord& w) { w.click_through = on; });
  }
  Outcome raise(std::string_view label) override {
    // Raising shows the window and counts the call, but leaves its minimized and focused state
    // alone.
    return change(label, [&](WindowRecord& w) {
      w.visible = true;
      ++w.raised;
    });
  }
  Outcome emit(std::string_view event, std::string_view payload_json) override {
    // The event is checked and built before anything is recorded, so a bad name or payload leaves
    // no trace.
    auto e = make_page_event(event, payload_json);
    if (!e) return fail(e.error());
    std::lock_guard lock(d_.mutex_);
    // Adds one entry per existing window: with three windows one emit gives three entries, and
    // with none it succeeds and records nothing.
    for (const auto& [label, _] : d_.windows_) d_.events_.push_back({label, e.value().name, e.value().payload});
    return {};
  }
  Outcome emit_to(std::string_view label, std::string_view event, std::string_view payload_json) override {
    auto e = make_page_event(event, payload_json);
    if (!e) return fail(e.error());
    std::lock_guard lock(d_.mutex_);
    // Unlike emit(), which accepts having no receiver, a named receiver that does not exist is an
    // error.
    if (!d_.windows_.count(std::string(label))) return no_window(label);
    d_.events_.push_back({std::string(label), e.value().name, e.value().payload});
    return {};
  }
  void set_event_handler(WindowEventHandler handler) override {
    std::lock_guard lock(d_.mutex_);
    d_.window_handler_ = std::move(handler);
  }

 private:
  // Shared path of the window setters: finds the record on the main thread and applies `f` to it.
  // `f` runs with mutex_ held, so it must only touch the record and not call shell methods that
  // lock.
  template <class F>
  Outcome change(std::string_view label, F&& f) {
    return call_on_main([&]() -> Outcome {
      std::lock_guard lock(d_.mutex_);
      auto it = d_.windows_.find(std::string(label));
      if (it == d_.windows_.end()) return no_window(label);
      f(it->second);
      return {};
    });
  }
  HeadlessShell& d_;
};

// ---------------------------------------------------------------- dialogs, opener, clipboard

class HeadlessShell::HeadlessDialogs final : public Dialogs {
 public:
  explicit HeadlessDialogs(HeadlessShell& d) : d_(d) {}
  void message(MessageDialog dialog, std::function<void(bool)> done) override {
    // The answer is fixed when the dialog is requested; changing the prepared answer afterwards
    // does not affect a dialog already asked for. The callback is posted after the lock is
    // released.
    bool answer;
    {
      std::lock_guard lock(d_.mutex_);
      d_.dialog_titles_.push_back(dialog.title);
      answer = d_.message_answer_;
    }
    run_on_main([done = std::move(done), answer] { if (done) done(answer); });
  }
  void open(OpenDialog dialog, std::function<void(std::optional<std::vector<std::string>>)> done) override {
    std::optional<std::vector<std::string>> answer;
    {
      std::lock_guard lock(d_.mutex_);
      d_.dialog_titles_.push_back(dialog.title);
      answer = d_.open_answer_;
    }
    run_on_main([done = std::move(done), answer] { if (done) done(answer); });
  }
  void save(SaveDialog dialog, std::function<void(std::optional<std::string>)> done) override {
    std::optional<std::string> answer;
    {
      std::lock_guard lock(d_.mutex_);
      d_.dialog_titles_.push_back(dialog.title);
      answer = d_.save_answer_;
    }
    run_on_main([done = std::move(done), answer] { if (done) done(answer); });
  }

 private:
  HeadlessShell& d_;
};

class HeadlessShell::HeadlessOpener final : public Opener {
 public:
  explicit HeadlessOpener(HeadlessShell& d) : d_(d) {}
  void open_path(std::string path, Done done) override { record("open_path", std::move(path), std::move(done)); }
  void open_url(std::string url, Done done) override { record("open_url", std::move(url), std::move(done)); }
  void reveal_path(std::string path, Done done) override { record("reveal_path", std::move(path), std::move(done)); }

 private:
  // Records the call even when it is set to fail or its answer is held back, so a test can see the
  // attempt in each case.
  void record(const char* action, std::string target, Done done) {
    std::lock_guard lock(d_.mutex_);
    d_.opener_calls_.push_back({action, std::move(target)});
    Outcome outcome;
    if (!d_.opener_failure_.empty()) outcome = fail(d_.opener_failure_);
    std::function<void()> answer = [done = std::move(done), outcome] { if (done) done(outcome); };
    // The outcome is already stored in the closure, so a later fail_opener() does not alter an
    // answer waiting here.
    if (d_.opener_held_) {
      d_.held_opener_answers_.push_back(std::move(answer));
      return;
    }
    run_on_main(std::move(answer));
  }
  HeadlessShell& d_;
};

class HeadlessShell::HeadlessClipboard final : public Clipboard {
 public:
  explicit HeadlessClipboard(HeadlessShell& d) : d_(d) {}

 protected:
  bool write_text_on_main(const std::string& text) override { return record("text", text); }
  bool write_png_on_main(const std::string& png) override { return record("png", png); }
  bool write_file_reference_on_main(const std::string& path) override {
    // A refused path returns false without leaving an entry among the recorded writes.
    if (path.empty() || !base::is_valid_utf8(path)) return false;
    return record("file", path);
  }

 private:
  bool record(const char* kind, const std::string& data) {
    std::lock_guard lock(d_.mutex_);
    d_.clipboard_writes_.push_back({kind, data});
    return true;
  }
  HeadlessShell& d_;
};

class HeadlessShell::HeadlessMonitors final : public Monitors {
 public:
  explicit HeadlessMonitors(HeadlessShell& d) : d_(d) {}
  std::optional<std::vector<Monitor>> list() override {
    std::lock_guard lock(d_.mutex_);
    return d_.monitor_list_;
  }
  std::optional<Monitor> primary() override {
    std::lock_guard lock(d_.mutex_);
    return d_.primary_monitor_;
  }
  std::optional<Point> pointer() override {
    std::lock_guard lock(d_.mutex_);
    return d_.pointer_;
  }

 private:
  HeadlessShell& d_;
};

// ---------------------------------------------------------------- the desktop

HeadlessShell::HeadlessShell()
    : windows_facade_(std::make_unique<HeadlessWindows>(*this)),
      dialogs_facade_(std::make_unique<HeadlessDialogs>(*this)),
      opener_facade_(std::make_unique<HeadlessOpener>(*this)),
      clipboard_facade_(std::make_unique<HeadlessClipboard>(*this)),
      monitors_facade_(std::make_unique<HeadlessMonitors>(*this)) {
  std::mutex ready_mutex;
  std::condition_variable ready_cv;
  bool ready = false;
  main_thread_ = std::thread([&] {
    // The wake callback only sets a flag and signals. As the flag persists, a task posted before
    // main_loop() starts waiting is still noticed.
    main_thread::bind([this] {
      std::lock_guard lock(loop_mutex_);
      loop_woken_ = true;
      loop_wake_.notify_one();
    });
    {
      std::lock_guard lock(ready_mutex);
      ready = true;
    }
    ready_cv.notify_one();
    main_loop();
    // What was posted before the shell went away still runs while it exists.
    while (main_thread::drain()) {
    }
    main_thread::unbind();
  });
  std::unique_lock lock(ready_mutex);
  ready_cv.wait(lock, [&] { return ready; });
  // Published only after the wait above, when the main thread is already bound and can take tasks.
  detail::set_current_shell(this);
}

HeadlessShell::~HeadlessShell() {
  {
    // Setting the flag under the mutex prevents the loop from missing it between testing its
    // condition and going to sleep.
    std::lock_guard lock(loop_mutex_);
    loop_stopping_ = true;
  }
  loop_wake_.notify_one();
  // The thread drains remaining tasks before it ends. Those tasks may use this object, so the join
  // must finish before the members are destroyed.
  main_thread_.join();
}

void HeadlessShell::main_loop() {
  for (;;) {
    {
      std::unique_lock lock(loop_mutex_);
      loop_wake_.wait(lock, [&] { return loop_woken_ || loop_stopping_; });
      // Leaves without draining, since the thread function does the final drain after this
      // returns.
      if (loop_stopping_) return;
      // Cleared before draining: a task posted during the drain sets it again and causes another
      // pass. Clearing it afterwards could lose that wake-up.
      loop_woken_ = false;
    }
    while (main_thread::drain()) {
    }
  }
}

Windows& HeadlessShell::windows() { return *windows_facade_; }
Dialogs& HeadlessShell::dialogs() { return *dialogs_facade_; }
Opener& HeadlessShell::opener() { return *opener_facade_; }
Clipboard& HeadlessShell::clipboard() { return *clipboard_facade_; }
Monitors& HeadlessShell::monitors() { return *monitors_facade_; }

void HeadlessShell::set_ipc_handler(IpcHandler handler) {
  std::lock_guard lock(mutex_);
  ipc_handler_ = std::move(handler);
}

// Blocks the calling thread until an exit code is there; the tasks are run by the shell's own
// thread, not by this call. Because the code is stored, a quit() made earlier lets this return at
// once.
int HeadlessShell::run() {
  std::unique_lock lock(loop_mutex_);
  quit_cv_.wait(lock, [&] { return exit_code_.has_value(); });
  return *exit_code_;
}

void HeadlessShell::quit(int exit_code) {
  {
    std::lock_guard lock(loop_mutex_);
    exit_code_ = exit_code;
  }
  quit_cv_.notify_all();
}

std::optional<HeadlessShell::WindowRecord> HeadlessShell::window(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

std::vector<HeadlessShell::SentEvent> HeadlessShell::sent_events() const {
  std::lock_guard lock(mutex_);
  return events_;
}
std::vector<std::string> HeadlessShell::dialog_titles() const {
  std::lock_guard lock(mutex_);
  return dialog_titles_;
}
std::vector<HeadlessShell::OpenerCall> HeadlessShell::opener_calls() const {
  std::lock_guard lock(mutex_);
  return opener_calls_;
}
std::vector<HeadlessShell::ClipboardWrite> HeadlessShell::clipboard_writes() const {
  std::lock_guard lock(mutex_);
  return clipboard_writes_;
}
void HeadlessShell::clear_records() {
  std::lock_guard lock(mutex_);
  events_.clear();
  dialog_titles_.clear();
  opener_calls_.clear();
  clipboard_writes_.clear();
}

// Takes the event by reference so that the handler's prevent_close reaches the caller. Without a
// handler the event is dropped and nothing is prevented.
void HeadlessShell::deliver(WindowEvent& event) {
  WindowEventHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = window_handler_;
  }
  if (handler) handler(event);
}

void HeadlessShell::user_closes(const std::string& label) {
  run_on_main([this, label] {
    {
      std::lock_guard lock(mutex_);
      // The window may have gone between posting and running; no event is sent then.
      if (!windows_.count(label)) return;
    }
    WindowEvent request{WindowEventKind::close_requested, label};
    deliver(request);
    if (request.prevent_close) return;
    {
      std::lock_guard lock(mutex_);
      // The handler ran unlocked and may have destroyed the window itself. Erasing nothing means
      // its destroyed event was already sent, so a second one is avoided.
      if (!windows_.erase(label)) return;
    }
    WindowEvent gone{WindowEventKind::destroyed, label};
    deliver(gone);
  });
}

void HeadlessShell::answer_message_dialogs(bool answer) {
  std::lock_guard lock(mutex_);
  message_answer_ = answer;
}
void HeadlessShell::answer_open_dialogs(std::optional<std::vector<std::string>> paths) {
  std::lock_guard lock(mutex_);
  // Nothing stands for a cancelled dialog.
  open_answer_ = std::move(paths);
}
void HeadlessShell::answer_save_dialogs(std::optional<std::string> path) {
  std::lock_guard lock(mutex_);
  save_answer_ = std::move(path);
}
void HeadlessShell::hold_opener(bool hold) {
  // Held answers are moved out under the lock and posted after it is released, in the order of
  // their calls. Releasing also lets later calls answer directly.
  std::vector<std::function<void()>> released;
  {
    std::lock_guard lock(mutex_);
    opener_held_ = hold;
    if (!hold) released.swap(held_opener_answers_);
  }
  for (auto& answer : released) run_on_main(std::move(answer));
}

std::size_t HeadlessShell::held_opener_calls() const {
  std::lock_guard lock(mutex_);
  return held_opener_answers_.size();
}

void HeadlessShell::fail_opener(std::string message) {
  std::lock_guard lock(mutex_);
  // An empty message makes later opener calls succeed again.
  opener_failure_ = std::move(message);
}
void HeadlessShell::set_monitors(std::vector<Monitor> list, std::optional<Monitor> primary,
                                 std::optional<Point> pointer) {
  std::lock_guard lock(mutex_);
  // After this, list() returns a value even for an empty vector, which is different from returning
  // nothing.
  monitor_list_ = std::move(list);
  primary_monitor_ = std::move(primary);
  pointer_ = pointer;
}

// Plays a page calling a command: the access rules are applied on the main thread, the
// application's handler may answer at once or later, and the caller waits here for the result.
// Returns nothing when no answer came within `timeout`.
std::optional<IpcAnswer> HeadlessShell::call(IpcCall call, std::chrono::milliseconds timeout) {
  struct Wait {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<IpcAnswer> answer;
  };
  // Shared with the resolver, so an answer arriving after the time-out still has valid storage to
  // write to.
  auto wait = std::make_shared<Wait>();
  IpcResolver resolver([wait](IpcAnswer a) {
    {
      std::lock_guard lock(wait->mutex);
      wait->answer = std::move(a);
    }
    wait->cv.notify_all();
  });
  run_on_main([this, call = std::move(call), resolver]() mutable {
    // Copied because the call is moved into the handler, yet the rejection message may still need
    // the name afterwards.
    std::string command = call.command;
    switch (config::command_access(call.window_label, command)) {
      case config::CommandAccess::application: {
        IpcHandler handler;
        {
          std::lock_guard lock(mutex_);
          handler = ipc_handler_;
        }
        // Returning false means the handler does not know the command; a missing handler counts
        // the same.
        if (!handler || !handler(std::move(call), resolver)) resolver.reject(command_not_found_message(command));
        break;
      }
      case config::CommandAccess::refused:
        resolver.reject(command_not_allowed_message(command, call.window_label));
        break;
      // Commands classed as the shell's own are not carried out here, so they get the same
      // rejection as unknown ones.
      case config::CommandAccess::shell:
      case config::CommandAccess::unknown:
        resolver.reject(command_not_found_message(command));
        break;
    }
  });
  // Gives up this function's copy, leaving the resolver to the posted task and to copies the
  // handler keeps.
  resolver = IpcResolver();
  std::unique_lock lock(wait->mutex);
  // The condition is tested before sleeping, so an answer that came first is not missed. The lock
  // is still held for the return, as a late answer could otherwise change the value while it is
  // copied.
  wait->cv.wait_for(lock, timeout, [&] { return wait->answer.has_value(); });
  return wait->answer;
}

// Waits for an empty task on the main thread. The result is discarded, so a caller cannot tell a
// time-out from a completed wait.
void HeadlessShell::flush() { (void)run_on_main_wait([] {}, kWait); }

}  // namespace shell
