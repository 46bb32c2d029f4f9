/*
 * Finds the desktop's settings program and starts it detached on a page chosen by the kind of
 * access. open_privacy_settings() takes its argument list from privacy_settings_command(), which
 * looks the program up through find_on_search_path().
 */
#include "recorder/privacy_settings.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "base/child_process.h"
#include "base/log.h"

namespace recorder {

std::optional<std::filesystem::path> find_on_search_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  // A name with "/" could lead the join below out of the searched folder.
  if (!path || name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  std::string_view rest = path;
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    // Empty entries, as in "/usr/bin::/bin", are skipped; a shell would read them as the current
    // folder.
    if (!folder.empty()) {
      std::filesystem::path candidate = std::filesystem::path(folder) / name;
      std::error_code ec;
      // access() alone would accept a folder, whose execute bit means search permission.
      if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

std::optional<std::vector<std::string>> privacy_settings_command(const std::string& kind) {
  auto program = find_on_search_path("gnome-control-center");
  if (!program) return std::nullopt;
  return std::vector<std::string>{program->string(), kind == "microphone" ? "sound" : "privacy"};
}

bool open_privacy_settings(const std::string& kind, std::string* error) {
  auto command = privacy_settings_command(kind);
  if (!command) {
    base::log::info("qelvar_lib::recorder", "没有找到系统设置程序，无法打开{}设置",
                   kind == "microphone" ? "声音" : "隐私");
    return true;
  }
  // The settings window is the user's: it stays open when Ombrel quits.
  std::string spawn_error;
  if (!base::spawn_detached(*command, &spawn_error)) {
    if (error) *error = spawn_error;
    return false;
  }
  return true;
}

}  // namespace recorder
