/*
 * Connects the updater to the page commands and runs its background schedule. The commands are
 * thin: they call the check, download or install code and turn its result into an IPC answer,
 * while skipping a version writes to the user settings itself. The automatic loop and the
 * tray-style manual check both end in run_update_check and differ in the flag that says who asked.
 * Exceptions are caught inside each background task.
 */
#include "updater/update_commands.h"

#include <thread>

#include "base/log.h"
#include "base/task_pool.h"
#include "state/app.h"
#include "state/app_state.h"
#include "ui/update_window.h"
#include "updater/update_check.h"
#include "updater/update_download.h"
#include "updater/update_endpoints.h"
#include "updater/update_state.h"

namespace updater {

namespace {

shell::IpcAnswer state_answer(const UpdateState& s) { return shell::IpcAnswer::json_text(serialize_update_state(s)); }

}  // namespace

shell::IpcAnswer update_state_command(const commands::CommandContext& ctx) {
  return state_answer(update_status_snapshot(*ctx.app));
}

shell::IpcAnswer check_update_command(const commands::CommandContext& ctx) {
  // The true marks a manual check, which ignores the roll-out share and the skipped version.
  return state_answer(run_update_check(ctx.app, true));
}

shell::IpcAnswer download_update_command(const commands::CommandContext& ctx) {
  // A download that is already running or finished counts as success, so a repeated request gets
  // null rather than an error.
  const shell::Outcome done = download_pending_update(ctx.app);
  if (!done) return shell::IpcAnswer::reject(done.error());
  return commands::reply_null();
}

shell::IpcAnswer install_update_command(const commands::CommandContext& ctx) {
  // An empty text means success; anything else is the message for the user.
  const std::string failure = install_pending_update(ctx.app);
  if (!failure.empty()) return shell::IpcAnswer::reject(failure);
  return commands::reply_null();
}

shell::IpcAnswer skip_update_command(const commands::CommandContext& ctx) {
  std::optional<std::string> version;
  {
    // The version is copied out so that the runtime lock is released before the settings lock is
    // taken. With no offer known, the command changes nothing and still replies null.
    auto u = ctx.app->state().update_runtime.lock();
    if (u->info) version = u->info->version;
  }
  if (version) {
    // The write lock lasts for this statement only, so persist_settings runs after its release.
    ctx.app->state().user_settings.write()->skipped_version = *version;
    state::persist_settings(ctx.app->state());
  }
  return commands::reply_null();
}

shell::IpcAnswer show_update_window_command(const commands::CommandContext& ctx) {
  ui::open_update_window(*ctx.app);
  return commands::reply_null();
}

void start_auto_update_loop(const std::shared_ptr<state::App>& app, std::chrono::milliseconds first_delay,
                            std::chrono::milliseconds interval) {
  // The detached thread holds just a weak reference, so it does not keep the app alive between
  // checks. Once the app is gone, the next wake-up ends the thread.
  std::weak_ptr<state::App> weak = app;
  try {
    std::thread([weak, first_delay, interval] {
      std::this_thread::sleep_for(first_delay);
      while (true) {
        try {
          // This strong reference ends with the try block, before the long sleep.
          const std::shared_ptr<state::App> a = weak.lock();
          if (!a) return;
          // The setting is read anew on each pass, so a change takes effect at the next one
          // without a restart.
          const bool wanted = a->state().user_settings.read()->auto_check_update;
          if (wanted && update_endpoints_configured()) (void)run_update_check(a, false);
        } catch (const std::exception& e) {
          // The error ends this pass and not the loop; an exception leaving the thread function
          // would terminate the process.
          base::log::error("qelvar_lib::updater", "自动检查更新出错: {}", e.what());
        }
        std::this_thread::sleep_for(interval);
      }
    }).detach();
  } catch (const std::exception& e) {
    // Reached when the system cannot create a thread; the app then goes on without automatic
    // checks.
    base::log::error("qelvar_lib::updater", "无法启动自动更新: {}", e.what());
  }
}

void spawn_manual_check(const std::shared_ptr<state::App>& app) {
  // The task holds a shared reference, so the app lives at least until the check has ended.
  base::blocking_pool().post([app] {
    try {
      (void)run_update_check(app, true);
    } catch (const std::exception& e) {
      base::log::error("qelvar_lib::updater", "检查更新出错: {}", e.what());
    }
  });
}

}  // namespace updater
