#pragma once
// The update window ("update", 460 × 560): one at most; opening it again
// brings it forward. Any thread (window calls are carried to the main thread).
#include "shell/window_options.h"

namespace state {
class App;
}

namespace ui {

inline constexpr const char* update_window_label = "update";

shell::WindowOptions update_window_options();
void open_update_window(const state::App& app);

}  // namespace ui
