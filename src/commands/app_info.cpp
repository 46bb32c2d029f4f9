/*
 * Gathers the version, platform, architecture, links and data folder into an AppInfo, turns it
 * into JSON and sends it as the command's answer. Texts from the system are cleaned of broken
 * UTF-8 first, because nlohmann's default `dump` throws on it.
 */
#include "commands/app_info.h"

#include <sys/utsname.h>

#include "base/build_info.h"
#include "base/utf8.h"
#include "state/app_state.h"
#include "updater/builtin_update_config.h"

namespace commands {

namespace {

// The architecture this program was built for, named as uname(2) names it.
std::string build_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
  struct utsname name {};
  // Elsewhere the running kernel is asked, and "unknown" stands in if that fails.
  if (::uname(&name) == 0) return base::replace_invalid_utf8(name.machine);
  return "unknown";
#endif
}

}  // namespace

// Designated initializers must follow the order in which the struct declares its members.
AppInfo build_app_info(const state::AppState& state) {
  return AppInfo{
      .version = QELVAR_VERSION,
      .platform = "linux",
      .arch = build_arch(),
      .website = updater::update_config_value("website"),
      .feedback = updater::update_config_value("feedback"),
      .data_dir = base::replace_invalid_utf8(state.data_dir.native()),
  };
}

nlohmann::ordered_json app_info_to_value(const AppInfo& info) {
  // `ordered_json` keeps insertion order, so the assignments below fix the order of the keys.
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  value["version"] = info.version;
  value["platform"] = info.platform;
  value["arch"] = info.arch;
  value["website"] = info.website;
  value["feedback"] = info.feedback;
  value["dataDir"] = info.data_dir;
  return value;
}

shell::IpcAnswer app_info(const CommandContext& ctx) {
  return reply_value(app_info_to_value(build_app_info(ctx.app->state())));
}

}  // namespace commands
