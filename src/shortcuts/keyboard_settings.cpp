/*
 * Probes the search path for a known keyboard settings program and launches the first one found as
 * a detached process. The lookup runs again on each call, so a program installed meanwhile is
 * picked up.
 */
#include "shortcuts/keyboard_settings.h"


#include <array>

#include "base/child_process.h"
#include "base/log.h"
#include "recorder/privacy_settings.h"

namespace shortcuts {

std::optional<std::vector<std::string>> keyboard_settings_command() {
  struct Candidate {
    const char* program;
    const char* argument;
  };
  // Order is priority when several are installed. A null argument means the program is started
  // with no arguments.
  static constexpr std::array<Candidate, 5> candidates{{
      {"gnome-control-center", "keyboard"},
      {"cinnamon-settings", "keyboard"},
      {"mate-keybinding-properties", nullptr},
      {"xfce4-keyboard-settings", nullptr},
      {"systemsettings", "kcm_keys"},
  }};
  for (const Candidate& c : candidates) {
    if (auto found = recorder::find_on_search_path(c.program)) {
      std::vector<std::string> argv{found->string()};
      if (c.argument) argv.emplace_back(c.argument);
      return argv;
    }
  }
  return std::nullopt;
}

bool open_keyboard_settings(std::string* error) {
  auto command = keyboard_settings_command();
  // Finding no program counts as success and leaves `error` untouched.
  if (!command) {
    base::log::info("qelvar_lib::shortcuts", "没有找到键盘设置程序");
    return true;
  }
  // It is the user's window now, not a child of ours that ends with us.
  return base::spawn_detached(*command, error).has_value();
}

}  // namespace shortcuts
