#pragma once
// The post-capture card (label `toast`) as far as others close it. Any thread.
#include "lib/app.h"

namespace ui {

inline constexpr const char* toast_window_label = "toast";

// Destroys the card at once (no close request) when one is open; otherwise
// does nothing.
void close_toast_window(const lib::App& app);

}  // namespace ui
