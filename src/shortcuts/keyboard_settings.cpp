#include "shortcuts/keyboard_settings.h"

#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>

#include <array>
#include <cstring>
#include <thread>

#include "base/log.h"
#include "recorder/privacy_settings.h"

extern char** environ;

namespace shortcuts {

std::optional<std::vector<std::string>> keyboard_settings_command() {
  struct Candidate {
    const char* program;
    const char* argument;
  };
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
  if (!command) {
    base::log::info("qelvar_lib::shortcuts", "没有找到键盘设置程序");
    return true;
  }
  std::vector<char*> argv;
  for (std::string& a : *command) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own session: it is the user's window now, not a child of ours that
  // ends with us.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &files, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    if (error) *error = std::strerror(rc);
    return false;
  }
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
    // No thread to collect it with: it stays a zombie until Ombrel ends.
  }
  return true;
}

}  // namespace shortcuts
