#pragma once
// Starting with the desktop session: an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/<app id>.desktop) that runs the program with
// `--autostart`. Plain file work, any thread.
#include <filesystem>
#include <string>

#include "shell/result.h"

namespace shell {

// The autostart folder: $XDG_CONFIG_HOME/autostart, else ~/.config/autostart.
std::filesystem::path autostart_dir();

// The entry's text for `program` (an absolute path).
std::string login_item_entry(const std::string& program);

// Writes (enabled) or removes (disabled) the entry in `dir` for `app_id`.
Outcome set_login_item(const std::filesystem::path& dir, const std::string& app_id, const std::string& program,
                       bool enabled);

}  // namespace shell
