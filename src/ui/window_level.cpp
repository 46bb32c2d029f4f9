/*
 * Turns a numeric level into window-manager hints, either on options before a window is built or
 * on a live window. Both routes take their values from window_level_traits, so they agree. Work on
 * live windows is posted to the main thread.
 */
#include "ui/window_level.h"

#include "shell/main_thread.h"
#include "shell/shell.h"

namespace ui {

// Level 0 gives the defaults, 3 a utility window and 1000 a normal one; the last two both stay
// above and sticky.
WindowLevelTraits window_level_traits(int level) {
  WindowLevelTraits traits;
  if (level <= 0) return traits;
  traits.keep_above = true;
  traits.sticky = true;
  traits.skip_taskbar = true;
  traits.type_hint = level >= overlay_window_level ? shell::WindowTypeHint::normal : shell::WindowTypeHint::utility;
  return traits;
}

// Overwrites all five fields, even with level 0, so skip hints set earlier on the options are
// lost.
void apply_window_level(shell::WindowOptions& options, int level) {
  const WindowLevelTraits traits = window_level_traits(level);
  options.keep_above = traits.keep_above;
  options.sticky = traits.sticky;
  options.skip_taskbar = traits.skip_taskbar;
  options.skip_pager = traits.skip_taskbar;
  options.type_hint = traits.type_hint;
}

void configure_overlay_window(const state::App& app, std::string label, int level) {
  shell::Shell* desktop = app.shell();
  if (!desktop) return;
  const WindowLevelTraits traits = window_level_traits(level);
  // The closure owns its label because it may run after the caller has returned; the raw desktop
  // pointer has to stay valid until then.
  shell::run_on_main([desktop, label = std::move(label), traits] {
    shell::Windows& windows = desktop->windows();
    if (!windows.exists(label)) return;
    (void)windows.set_keep_above(label, traits.keep_above);
    (void)windows.set_sticky(label, traits.sticky);
    (void)windows.set_skip_taskbar(label, traits.skip_taskbar);
  });
}

void order_front(const state::App& app, std::string label) {
  shell::Shell* desktop = app.shell();
  if (!desktop) return;
  shell::run_on_main([desktop, label = std::move(label)] {
    shell::Windows& windows = desktop->windows();
    if (windows.exists(label)) (void)windows.raise(label);
  });
}

}  // namespace ui
