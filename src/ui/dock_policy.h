#pragma once
// The "Dock icon" of the application: on X11 it is the task-bar presence of
// the windows that stand for the application (main, editor and update). With
// the icon hidden (the start-up policy) they carry the skip-taskbar and
// skip-pager hints; with it shown they appear in the task bar.
//
// Any thread. The policy is one process-wide flag; the window calls go
// through the shell, which carries them to the main thread. No lock is held
// while a window is asked or changed.
#include <string_view>

#include "state/app.h"

namespace ui {

// The windows whose task-bar presence follows the policy, in this order.
inline constexpr std::string_view dock_window_labels[] = {"main", "editor", "update"};

// The current policy: true while the windows are in the task bar. Windows
// built by other modules (the update window) take their skip_taskbar hint
// from it.
bool dock_visible();

// Makes the policy `visible` and applies it to each of the windows that exist.
void set_dock_visible(const state::App& app, bool visible);

// The policy the settings and windows ask for: shown when `showDockIcon` is on
// (read under the settings read lock) or one of main, editor, update exists
// and is visible (a window whose visibility cannot be read counts as hidden).
void apply_dock_policy(const state::App& app);

}  // namespace ui
