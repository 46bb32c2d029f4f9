#pragma once
// Floating windows: how a window level (1000 for the per-display windows, 25
// for the recording bar and frame, 3 for the post-capture card and pinned
// images) maps onto what an X11 window manager understands, and the two
// adjustments other modules apply to their own windows.
//
// A level above 0 keeps the window above normal windows, on every workspace
// (sticky), and out of the task bar, pager and window cycle. The type hint
// can only be given when the window is built, so builders call
// apply_window_level on their options; configure_overlay_window re-applies
// the rest to a window that exists.
//
// Any thread: configure_overlay_window and order_front post their work to the
// main thread and do not wait; a window that is gone by then is left alone.
#include <string>

#include "state/app.h"
#include "shell/window_options.h"

namespace ui {

inline constexpr int overlay_window_level = 1000;   // selection overlays, screenshot windows
inline constexpr int recording_window_level = 25;   // recording bar and frame
inline constexpr int floating_window_level = 3;     // post-capture card, pinned images

struct WindowLevelTraits {
  bool keep_above = false;
  bool sticky = false;
  bool skip_taskbar = false;  // also keeps it out of the pager
  shell::WindowTypeHint type_hint = shell::WindowTypeHint::normal;
};

// Level 0 or below: an ordinary window. 1 to 999: a floating utility panel
// (it need not take the keyboard). 1000 and above: a normal-type window
// above everything else, so that it takes the keyboard like any window
// (the selection page listens for Escape).
WindowLevelTraits window_level_traits(int level);

// Sets the traits of `level` on options about to be built.
void apply_window_level(shell::WindowOptions& options, int level);

// Posts keep-above, sticky and skip-taskbar for `level` to the window labelled
// `label`.
void configure_overlay_window(const state::App& app, std::string label, int level);

// Posts a request to show the window if it is hidden and raise it above its
// peers, without giving it the focus.
void order_front(const state::App& app, std::string label);

}  // namespace ui
