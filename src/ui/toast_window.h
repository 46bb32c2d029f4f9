#pragma once
// The post-capture card (label `toast`) as far as others close it. Any thread.
#include "state/app.h"

namespace ui {

inline constexpr const char* toast_window_label = "toast";

// Destroys the card at once (no close request) when one is open; otherwise
// does nothing.
void close_toast_window(const state::App& app);

}  // namespace ui
