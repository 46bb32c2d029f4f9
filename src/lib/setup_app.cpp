#include "lib/setup_app.h"

#include <system_error>
#include <thread>

#include "lib/asset_access.h"
#include "lib/lifecycle.h"
#include "base/guarded_thread.h"
#include "base/log.h"
#include "base/task_pool.h"
#include "base/user_dirs.h"
#include "library/library_file.h"
#include "recorder/display_list.h"
#include "session/selftest.h"
#include "shell/shell.h"
#include "state/app_state.h"
#include "state/settings_file.h"
#include "ui/dock_policy.h"
#include "ui/main_window.h"
#include "ui/window_events.h"

namespace lib {

namespace {

constexpr std::string_view log_target = "qelvar_lib";

std::filesystem::path or_temporary(const std::optional<std::filesystem::path>& folder) {
  return folder ? *folder : base::temp_dir() / "qelvar";
}

// The hooks whose modules are here. `app` owns the hooks, so they hold it by
// plain pointer (or weakly, where the callee needs the shared handle).
void bind_window_hooks(const std::shared_ptr<state::App>& app) {
  state::App* handle = app.get();
  app->bind_hooks([handle, weak = std::weak_ptr<state::App>(app)](state::AppHooks& hooks) {
    hooks.request_exit = [weak](int exit_code) {
      if (auto current = weak.lock()) request_exit(current, exit_code);
    };
    hooks.emit_to_windows = [handle](std::string_view event, std::string_view payload) {
      return ui::emit_to_windows(*handle, event, payload).ok();
    };
  });
}

// The tray icon ("main", tooltip "Ombrel") and its menu come with the tray
// module; until then the program runs without one, and this cannot fail.
shell::Outcome set_up_tray(const state::App&) { return shell::Outcome::success(); }

// Registers the `hotkeys` of the settings and logs the ones that are taken.
// Until the shortcut module binds its hook nothing is registered and nothing
// is reported.
void set_up_shortcuts(const state::App& app) {
  const std::vector<std::string> failed = app.apply_shortcuts();
  if (failed.empty()) return;
  std::string list = "[";
  for (std::size_t i = 0; i < failed.size(); ++i) {
    if (i) list += ", ";
    list += "\"" + failed[i] + "\"";
  }
  list += "]";
  base::log::warn(log_target, "以下快捷键被占用: {}", list);
}

// Fills the display caches while nothing waits on them. On the blocking pool:
// listing asks the desktop on the main thread, which is busy with set-up
// until this step returns, and may run the capture helper.
void warm_up_displays(const std::shared_ptr<state::App>& app) {
  base::blocking_pool().post([app] { (void)recorder::list_displays(*app); });
}

// The recording self-test runs on a thread of its own and ends the program
// through the exit request.
void hand_over_to_selftest(const std::shared_ptr<state::App>& app, std::uint64_t seconds) {
  const bool started = base::start_detached_thread("selftest", [app, seconds] {
    session::selftest_run(app, seconds, [app](int code) { request_exit(app, code); });
  });
  if (!started) std::abort();  // the self-test run would never end
}

// The updater's background loop comes with the updater module; nothing runs
// until then.
void start_update_loop(const std::shared_ptr<state::App>&) {}

}  // namespace

std::filesystem::path resolve_config_dir() { return or_temporary(base::app_config_dir()); }
std::filesystem::path resolve_data_dir() { return or_temporary(base::app_data_dir()); }

bool remove_dir_tree(const std::filesystem::path& folder) {
  std::error_code ec;
  const auto removed = std::filesystem::remove_all(folder, ec);
  return !ec && removed > 0;
}

shell::Result<std::shared_ptr<state::App>> setup_app(shell::Shell& desktop, const AppContext& context,
                                              const LaunchArgs& args) {
  const std::filesystem::path config_dir = resolve_config_dir();
  const std::filesystem::path data_dir = resolve_data_dir();
  std::error_code ignored;
  std::filesystem::create_directories(config_dir, ignored);
  std::filesystem::create_directories(data_dir, ignored);

  const std::filesystem::path settings_path = config_dir / "settings.json";
  state::Settings settings = state::load_settings_file(settings_path);
  (void)state::save_settings(settings, settings_path);  // the next change saves through persist_settings

  std::vector<library::RecordingItem> recordings = library::read_library_file(data_dir / "library.json");

  auto app_state =
      std::make_shared<state::AppState>(settings_path, data_dir, std::move(settings), std::move(recordings));
  auto app = std::make_shared<state::App>(app_state, &desktop);
  bind_window_hooks(app);
  state::install_app(app);
  const auto asset_access = open_asset_scope(desktop.asset_scope(), app_state);
  app->bind_hooks([asset_access](state::AppHooks& hooks) {
    hooks.refresh_asset_scope = [asset_access] { asset_access->refresh(); };
  });

  ui::set_dock_visible(*app, false);

  (void)remove_dir_tree(data_dir / "shots");
  (void)remove_dir_tree(data_dir / "pins");

  if (auto tray = set_up_tray(*app); !tray) return shell::fail(tray.error());
  set_up_shortcuts(*app);
  warm_up_displays(app);

  if (args.selftest_seconds) {
    hand_over_to_selftest(app, *args.selftest_seconds);
    return app;
  }

  const bool onboarded = app_state->user_settings.read()->onboarded;
  if (!(args.autostart && onboarded)) ui::show_main_window(*app);
  start_update_loop(app);
  base::log::info(log_target, "Ombrel {} 启动", context.version);
  return app;
}

}  // namespace lib
