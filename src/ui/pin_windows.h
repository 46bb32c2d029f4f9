#pragma once
// The pinned screenshots: every window whose label begins with "pin-".
// Any thread (window calls are carried to the main thread).
#include <string>
#include <vector>

namespace state {
class App;
}

namespace ui {

std::vector<std::string> collect_pin_windows(const state::App& app);

// Hides every pin when one is visible; otherwise shows them all and floats
// them above ordinary windows again. Nothing with no pins.
void toggle_pin_windows(const state::App& app);

}  // namespace ui
