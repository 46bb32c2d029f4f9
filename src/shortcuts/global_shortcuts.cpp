/*
 * Turns the shortcut texts of the settings into desktop registrations and a lookup table, then
 * routes each key press through that table to a callback. apply_shortcuts rebuilds both from
 * scratch; handle_global_shortcut looks a press up by the accelerator's identity and picks the
 * callback from the action id and the recording phase. Suspension empties both and starts a
 * watchdog thread, which restores them unless a later call has taken over. The suspended flag has
 * to be cleared before apply_shortcuts, which registers nothing while it is set.
 */
#include "shortcuts/global_shortcuts.h"

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "base/utf8.h"
#include "session/session_state.h"
#include "shell/shell.h"
#include "state/app.h"
#include "state/app_state.h"

namespace shortcuts {

namespace {

constexpr const char* log_target = "qelvar_lib::shortcuts";

// Leaked on purpose: the watchdog and the desktop's handler may still run
// while the process ends.
struct Registry {
  std::mutex mutex;
  std::map<std::string, std::string> table;  // identity → action id
  ShortcutActions actions;
};
Registry& registry() {
  static Registry* r = new Registry();
  return *r;
}

std::atomic<bool> suspended{false};
std::atomic<std::uint64_t> suspension_generation{0};
std::atomic<std::int64_t> suspension_timeout_ms{20000};

ShortcutActions actions() {
  std::lock_guard lock(registry().mutex);
  return registry().actions;
}

// The session lock lasts only for this expression and the phase comes back by value, so callers
// can run callbacks that lock the session themselves.
session::RecPhase read_phase(const state::App& app) { return app.state().session.lock()->phase; }

void unregister_everything(const state::App& app) {
  if (shell::Shell* desktop = app.shell()) desktop->global_shortcuts().unregister_all();
}

}  // namespace

// Takes no lock itself: the caller must hold the registry's mutex, as both callers in this file
// do.
void clear_registered_hotkeys() { registry().table.clear(); }

std::vector<std::string> apply_shortcuts(const state::App& app) {
  unregister_everything(app);
  {
    std::lock_guard lock(registry().mutex);
    clear_registered_hotkeys();
  }
  if (suspended.load()) return {};

  // Copies the map, so the settings read lock is gone before the desktop calls below.
  state::ShortcutMap hotkeys = app.state().user_settings.read()->hotkeys;

  std::map<std::string, std::string> local;
  std::vector<std::string> failures;
  for (const auto& [action, text] : hotkeys) {
    const std::string trimmed(base::trim_unicode_white_space(text));
    if (trimmed.empty()) continue;
    auto parsed = shell::parse_accelerator(trimmed);
    if (!parsed) {
      base::log::warn(log_target, "快捷键 {}（{}）无效: {}", trimmed, action, parsed.error());
      failures.push_back(trimmed);
      continue;
    }
    const std::string identity = parsed.value().identity();
    // Compares parsed identities, not texts, so two spellings with one identity count as
    // duplicates. The action visited first keeps the combination; the later one goes into the
    // failures.
    if (local.count(identity)) {
      base::log::warn(log_target, "快捷键 {} 重复设置，「{}」未生效", trimmed, action);
      failures.push_back(trimmed);
      continue;
    }
    shell::Shell* desktop = app.shell();
    shell::Outcome registered =
        desktop ? desktop->global_shortcuts().register_shortcut(parsed.value()) : shell::fail("没有桌面");
    if (!registered) {
      base::log::warn(log_target, "快捷键 {}（{}）注册失败: {}", trimmed, action, registered.error());
      failures.push_back(trimmed);
      continue;
    }
    // Entered only after the desktop accepted it, so a combination that failed for one action does
    // not count as a duplicate for the next.
    local.emplace(identity, action);
  }
  {
    // The table is filled in one step after the loop, keeping the mutex free during desktop calls.
    // A press arriving before this finds no action and is dropped.
    std::lock_guard lock(registry().mutex);
    registry().table = std::move(local);
  }
  return failures;
}

std::optional<std::string> registered_action(const shell::Accelerator& shortcut) {
  std::lock_guard lock(registry().mutex);
  auto it = registry().table.find(shortcut.identity());
  if (it == registry().table.end()) return std::nullopt;
  return it->second;
}

void set_shortcut_actions(ShortcutActions actions) {
  std::lock_guard lock(registry().mutex);
  registry().actions = std::move(actions);
}

void handle_global_shortcut(const std::shared_ptr<state::App>& app, const shell::Accelerator& shortcut,
                            bool pressed) {
  // A combination reports both press and release; acting on the press alone runs the action once.
  if (!pressed || !app) return;
  const std::optional<std::string> found = registered_action(shortcut);
  if (!found) return;
  const std::string& action = *found;
  base::log::info(log_target, "快捷键：{}", action);
  const session::RecPhase phase = read_phase(*app);
  // Works on a copy, so callbacks run without the registry's mutex and may themselves re-register
  // or suspend shortcuts without deadlock.
  const ShortcutActions act = actions();
  auto call = [](const auto& fn, auto&&... args) {
    if (fn) fn(std::forward<decltype(args)>(args)...);
  };

  // One key serves as start, stop and cancel: idle begins a region recording, recording or paused
  // stops it, selecting drops the selection. While starting or finalizing the press is ignored.
  auto record = [&] {
    switch (read_phase(*app)) {
      case session::RecPhase::recording:
      case session::RecPhase::paused: call(act.session_stop); break;
      case session::RecPhase::selecting: call(act.reset_before_capture); break;
      case session::RecPhase::idle: call(act.begin_recording_flow, std::string("region")); break;
      case session::RecPhase::starting:
      case session::RecPhase::finalizing: break;
    }
  };

  if (action == "shot") {
    call(act.begin_screenshot, 0u, std::string());
  } else if (action == "shotOcr") {
    call(act.begin_screenshot, 0u, std::string("ocr"));
  } else if (action == "shotPin") {
    call(act.begin_screenshot, 0u, std::string("pin"));
  } else if (action == "shotDelay") {
    call(act.begin_screenshot, 3u, std::string());
  } else if (action == "pause") {
    call(act.toggle_pause);
  } else if (action == "openMain") {
    call(act.show_main_home);
  } else if (action == "pinsToggle") {
    call(act.toggle_pins);
  } else if (action == "recordWindow" || action == "recordFullscreen") {
    // The window or fullscreen target matters only when idle. Pressing the "recordFullscreen" key
    // during a recording, for example, goes through record() and stops it.
    if (phase == session::RecPhase::idle) {
      call(act.begin_recording_flow, std::string(action == "recordWindow" ? "window" : "fullscreen"));
    } else {
      record();
    }
  } else if (action == "record") {
    record();
  }
}

// Registers nothing; the caller applies the shortcuts afterwards. The generation stays as it is: a
// sleeping watchdog stops on the cleared flag, and the next suspension takes a new number anyway.
void end_shortcut_suspension() { suspended.exchange(false); }

bool shortcuts_suspended() { return suspended.load(); }

void set_suspension_timeout(std::chrono::milliseconds timeout) { suspension_timeout_ms.store(timeout.count()); }

void suspend_shortcuts(const std::shared_ptr<state::App>& app, bool on) {
  // Calls with `on` false take a number too, so any call here outdates the watchdogs started
  // earlier.
  const std::uint64_t generation = suspension_generation.fetch_add(1) + 1;
  if (on) {
    // Set before unregistering, so an apply_shortcuts that begins after this point registers
    // nothing.
    suspended.exchange(true);
    if (app) unregister_everything(*app);
    {
      std::lock_guard lock(registry().mutex);
      clear_registered_hotkeys();
    }
    try {
      // The thread's copy of the shared_ptr keeps App alive through the sleep.
      std::thread([app, generation] { shortcut_suspend_watchdog(app, generation); }).detach();
    } catch (const std::exception& e) {
      base::log::error(log_target, "无法启动快捷键恢复计时: {}", e.what());
    }
    return;
  }
  // exchange hands back the old flag, so only the call that really ends a suspension registers
  // again; a repeated `false` does nothing.
  if (suspended.exchange(false) && app) (void)apply_shortcuts(*app);
}

void shortcut_suspend_watchdog(std::shared_ptr<state::App> app, std::uint64_t generation) {
  // An exception leaving a thread's function would terminate the process, so it is caught and
  // logged here.
  try {
    std::this_thread::sleep_for(std::chrono::milliseconds(suspension_timeout_ms.load()));
    // Suspending twice gives generations 1 and 2: the first watchdog wakes, sees 2 instead of 1
    // and leaves, so the second suspension gets its full timeout.
    if (!suspended.load() || suspension_generation.load() != generation) return;
    base::log::info(log_target, "快捷键录入超时，恢复全局快捷键");
    suspended.exchange(false);
    if (app) (void)apply_shortcuts(*app);
  } catch (const std::exception& e) {
    base::log::error(log_target, "快捷键恢复失败: {}", e.what());
  }
}

}  // namespace shortcuts
