#pragma once
// The application's identity as the pages see it (the `app_info` command).
#include <string>

#include "commands/command_body.h"

namespace state {
class AppState;
}

namespace commands {

// JSON keys in field order: version, platform, arch, website, feedback, dataDir.
struct AppInfo {
  std::string version;   // major.minor.patch
  std::string platform;  // "linux"
  std::string arch;      // the machine architecture of this build ("x86_64", "aarch64", …)
  std::string website;   // from the built-in update configuration; empty when absent
  std::string feedback;  // likewise
  std::string data_dir;  // the data folder, broken UTF-8 replaced
};

AppInfo build_app_info(const state::AppState& state);
nlohmann::ordered_json app_info_to_value(const AppInfo& info);

// Command body: answers AppInfo.
shell::IpcAnswer app_info(const CommandContext& ctx);

}  // namespace commands
