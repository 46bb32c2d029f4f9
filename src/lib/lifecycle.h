#pragma once
// The end of the process and the handlers of the shell's process-level and
// window-level events. The program lives in the tray: closing windows never
// ends it, and an exit asked for while a recording is under way is held back
// until the session is idle again.
//
// Threads: the handlers run on the main thread. request_exit may be called
// from any thread (it posts to the main thread). Each quit waiter is a plain
// thread of its own; it reads the phase under the session lock, sleeps with no
// lock held and asks for the exit through request_exit.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/app.h"
#include "shell/window_event.h"

namespace lib {

enum class RunEventKind {
  exit_requested,  // with a code: an explicit request; without: the shell's own
  reopen,          // the user activates the running program again
};

struct RunEvent {
  RunEventKind kind = RunEventKind::exit_requested;
  std::optional<int> exit_code;
  // Set by the handler to keep the program running.
  bool prevent_exit = false;
};

// An exit without a code is always prevented. An exit with a code goes ahead
// while the phase is idle or selecting; while a recording is busy (starting,
// recording, paused, finalizing) it is prevented, the recording is asked to
// stop and a quit waiter is started for that same code. Reopen shows the main
// window.
void handle_run_event(const std::shared_ptr<state::App>& app, RunEvent& event);

// Closing the main window hides it (the close is prevented) and re-applies the
// task-bar policy; the editor or update window going away re-applies it too.
void handle_window_event(const state::App& app, shell::WindowEvent& event);

// A later launch of the program: shows the main window; its arguments and
// working folder have no effect.
void on_second_instance(const state::App& app, const std::vector<std::string>& args, const std::string& cwd);

// Asks the program to end with `exit_code`: on the main thread the request
// goes through handle_run_event and, unless it is held back, ends the event
// loop with that code.
void request_exit(const std::shared_ptr<state::App>& app, int exit_code);

// What the quit waiter does between its phase reads.
struct QuitWaitTiming {
  std::chrono::milliseconds interval{100};
  int rounds = 600;
};
// The timing every waiter started from now on uses (tests shorten it).
void set_quit_wait_timing(QuitWaitTiming timing);

// The quit waiter's body: reads the phase up to `rounds` times, `interval`
// apart, until it is idle, then requests the exit with `exit_code` (the code
// of the request it was started for, so a failure's code is never turned into
// a success). A session still busy after all rounds is refused again, which
// starts a new waiter.
void quit_waiter(std::shared_ptr<state::App> app, int exit_code);

// How many quit waiters have started and not yet handed their request on
// (tests wait for none before their desktop goes).
int quit_waiters_running();

}  // namespace lib
