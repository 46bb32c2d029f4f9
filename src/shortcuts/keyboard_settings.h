#pragma once
// The desktop's keyboard settings program: where the desktop's own
// screenshot keys (Print, Shift+Print, Alt+Print) can be given up.
#include <optional>
#include <string>
#include <vector>

namespace shortcuts {

// The command of the first keyboard settings program installed (GNOME,
// Cinnamon, MATE, Xfce, KDE, in that order); nothing when there is none.
std::optional<std::vector<std::string>> keyboard_settings_command();

// Starts it without a shell, in a session of its own, and does not wait for
// it; it outlives Ombrel. True when it started or when there is none (logged);
// false with the system's reason in `error`.
bool open_keyboard_settings(std::string* error);

}  // namespace shortcuts
