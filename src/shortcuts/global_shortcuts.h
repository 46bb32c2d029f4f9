#pragma once
// The program's system-wide shortcuts: the `hotkeys` of the settings
// registered with the desktop, a pressed combination dispatched to its action
// by the recording phase, and the suspension the shortcut field of the
// settings page uses while it records a new combination.
//
// Process-wide state: the registration table (identity → action id, behind
// its own mutex, held only to empty, replace or read it) and the suspension
// flag with its generation (both atomic). apply_shortcuts may be called from
// any thread; the handler and the commands run on the main thread, the
// watchdog on a thread of its own.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/accelerator.h"

namespace state {
class App;
}

namespace shortcuts {

// Registers every global shortcut of the current settings again (nothing
// while suspended) and answers the accelerator texts that failed, trimmed,
// in map order.
std::vector<std::string> apply_shortcuts(const state::App& app);

// Empties the registration table.
void clear_registered_hotkeys();

// The action a pressed combination is registered for; nothing when none.
std::optional<std::string> registered_action(const shell::Accelerator& shortcut);

// What a key press does, by action id. Set once at start-up (the actions
// belong to the session, the screenshots and the windows); unset entries do
// nothing.
struct ShortcutActions {
  std::function<void(std::uint32_t delay_seconds, const std::string& mode)> begin_screenshot;
  std::function<void(const std::string& mode)> begin_recording_flow;
  std::function<void()> session_stop;
  std::function<void()> toggle_pause;
  std::function<void()> reset_before_capture;
  std::function<void()> show_main_home;
  std::function<void()> toggle_pins;
};
void set_shortcut_actions(ShortcutActions actions);

// The desktop's handler for every registered combination (main thread).
void handle_global_shortcut(const std::shared_ptr<state::App>& app, const shell::Accelerator& shortcut,
                            bool pressed);

// The `suspend_shortcuts` command's work.
void suspend_shortcuts(const std::shared_ptr<state::App>& app, bool on);
// Clears the suspended flag (update_settings does this before re-registering).
void end_shortcut_suspension();
bool shortcuts_suspended();

// How long a suspension lasts without an end (20 s; tests shorten it).
void set_suspension_timeout(std::chrono::milliseconds timeout);
// The watchdog's body: after the timeout, ends the suspension when no later
// call has taken over (same generation, still suspended).
void shortcut_suspend_watchdog(std::shared_ptr<state::App> app, std::uint64_t generation);

}  // namespace shortcuts
