#pragma once
// The unseen first show of a window made ahead of time.
//
// A transparent window over a compositor has its page drawn through GL, and
// WebKit sets that drawing up the first time the window is mapped: with a
// software GL, most of a second before the page's first frame. A window that
// waits hidden for its first use is therefore mapped once as it is made (once
// placed and sized), unseen: fully transparent to the compositor
// (_NET_WM_WINDOW_OPACITY 0), every click passing through it, taking no
// focus. Its page hides it again once it has drawn what it wants ready (the
// overlay page, a selection nobody sees); past a few seconds the shell does.
//
// Any show, hide or destruction of the window during that time ends it
// first: a show keeps the window mapped, made opaque and taking input again.
// Main thread only.
#include "shell/linux/web_window.h"

namespace shell::gtk {

// Maps `w` unseen, when it wants it and is hidden (nothing otherwise).
void begin_warm_up(WebWindow& w);

// Ends a warm-up still under way (nothing when none is): the window is
// hidden, unless `keep_shown`, then given back its opacity, input and focus.
void end_warm_up(WebWindow& w, bool keep_shown);

// The window is on screen for the user: mapped and not warming up.
bool shown_to_user(const WebWindow& w);

}  // namespace shell::gtk
