#pragma once
// Opening the desktop's settings where the user grants microphone or screen
// access. Linux desktops have no per-application privacy switches for X11
// capture; the nearest pages are the sound settings (the input device) and
// the privacy settings.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace recorder {

// The command that opens the settings page for `kind`: the sound page when
// `kind` is exactly "microphone", the privacy page otherwise, of the first
// settings program found on the search path. Nothing when none is installed.
std::optional<std::vector<std::string>> privacy_settings_command(const std::string& kind);

// Starts that command (no shell) and returns without waiting for it; a thread
// of its own collects it when the user closes it. True when it started or
// when no settings program is installed (that is logged); false with the
// system's reason in `error` when the program could not be started.
bool open_privacy_settings(const std::string& kind, std::string* error = nullptr);

// The executable file `name` in the first folder of $PATH that has one.
std::optional<std::filesystem::path> find_on_search_path(const std::string& name);

}  // namespace recorder
