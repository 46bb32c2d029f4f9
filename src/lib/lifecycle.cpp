#include "lib/lifecycle.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/guarded_thread.h"
#include "base/log.h"
#include "session/session_state.h"
#include "shell/main_thread.h"
#include "shell/shell.h"
#include "state/app_state.h"
#include "ui/dock_policy.h"
#include "ui/main_window.h"

namespace lib {

namespace {

// Never destroyed: a quit waiter may still read it while the process exits.
struct TimingSlot {
  std::mutex mutex;
  QuitWaitTiming timing;
  std::atomic<int> waiters{0};
};
TimingSlot& timing_slot() {
  static TimingSlot* slot = new TimingSlot;
  return *slot;
}

QuitWaitTiming quit_wait_timing() {
  TimingSlot& slot = timing_slot();
  std::lock_guard lock(slot.mutex);
  return slot.timing;
}

session::RecPhase current_phase(const state::App& app) { return app.state().session.lock()->phase; }

// Stops the running recording for a quit. The control word is written under
// the session lock. A session still starting whose helper handle is not
// stored yet remembers the stop, which the session code sends as soon as it
// stores the handle; without that the stop would be lost and the quit would
// wait for a recording nobody ends.
void stop_for_quit(const state::App& app) {
  auto session = app.state().session.lock();
  if (session->control) {
    std::string error;
    (void)session->control->stop(&error);  // the waiter alone decides when to exit
  } else if (session->phase == session::RecPhase::starting) {
    session->stop_requested = true;
  }
}

void start_quit_waiter(const std::shared_ptr<state::App>& app, int exit_code) {
  std::atomic<int>& waiters = timing_slot().waiters;
  ++waiters;
  const bool started = base::start_detached_thread("quit waiter", [app, exit_code, &waiters] {
    base::run_guarded("quit waiter", [&] { quit_waiter(app, exit_code); });
    --waiters;
  });
  if (!started) std::abort();  // nothing else would ever end the program
}

}  // namespace

void handle_run_event(const std::shared_ptr<state::App>& app, RunEvent& event) {
  switch (event.kind) {
    case RunEventKind::exit_requested:
      if (!event.exit_code) {
        event.prevent_exit = true;  // the program stays in the tray
        return;
      }
      if (!session::is_busy(current_phase(*app))) return;
      event.prevent_exit = true;
      stop_for_quit(*app);
      start_quit_waiter(app, *event.exit_code);
      return;
    case RunEventKind::reopen:
      ui::show_main_window(*app);
      return;
  }
}

void handle_window_event(const state::App& app, shell::WindowEvent& event) {
  using Kind = shell::WindowEventKind;
  if (event.kind == Kind::close_requested && event.label == ui::main_window_label) {
    event.prevent_close = true;
    if (shell::Shell* desktop = app.shell()) (void)desktop->windows().hide(event.label);
    ui::apply_dock_policy(app);
  } else if (event.kind == Kind::destroyed && (event.label == "editor" || event.label == "update")) {
    ui::apply_dock_policy(app);
  }
}

void on_second_instance(const state::App& app, const std::vector<std::string>&, const std::string&) {
  ui::show_main_window(app);
}

void request_exit(const std::shared_ptr<state::App>& app, int exit_code) {
  shell::run_on_main([app, exit_code] {
    RunEvent event{RunEventKind::exit_requested, exit_code};
    handle_run_event(app, event);
    if (event.prevent_exit) return;
    if (shell::Shell* desktop = app->shell()) desktop->quit(exit_code);
  });
}

int quit_waiters_running() { return timing_slot().waiters.load(); }

void set_quit_wait_timing(QuitWaitTiming timing) {
  TimingSlot& slot = timing_slot();
  std::lock_guard lock(slot.mutex);
  slot.timing = timing;
}

void quit_waiter(std::shared_ptr<state::App> app, int exit_code) {
  const QuitWaitTiming timing = quit_wait_timing();
  for (int round = 0; round < timing.rounds; ++round) {
    if (current_phase(*app) == session::RecPhase::idle) break;
    std::this_thread::sleep_for(timing.interval);
  }
  request_exit(app, exit_code);
}

}  // namespace lib
