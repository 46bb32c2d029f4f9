#include "lib/setup_app.h"

#include <system_error>
#include <thread>

#include "lib/asset_access.h"
#include "lib/lifecycle.h"
#include "base/guarded_thread.h"
#include "base/file_names.h"
#include "base/log.h"
#include "base/task_pool.h"
#include "base/user_dirs.h"
#include "library/library_file.h"
#include "recorder/display_list.h"
#include "screenshot/shot_capture.h"
#include "session/report_error.h"
#include "session/region_overlays.h"
#include "session/selftest.h"
#include "session/session_controls.h"
#include "shell/login_item.h"
#include "shell/shell.h"
#include "shortcuts/global_shortcuts.h"
#include "state/app_state.h"
#include "state/settings_file.h"
#include "tray/tray_menu.h"
#include "ui/dock_policy.h"
#include "ui/main_window.h"
#include "ui/pin_windows.h"
#include "ui/update_window.h"
#include "ui/window_events.h"
#include "updater/update_commands.h"
#include "updater/update_download.h"

namespace lib {

namespace {

constexpr std::string_view log_target = "qelvar_lib";

std::filesystem::path or_temporary(const std::optional<std::filesystem::path>& folder) {
  return folder ? *folder : base::temp_dir() / "qelvar";
}

// The hooks whose modules are here. `app` owns the hooks, so they hold it by
// plain pointer (or weakly, where the callee needs the shared handle).
void bind_window_hooks(const std::shared_ptr<state::App>& app) {
  app->bind_hooks([weak = std::weak_ptr<state::App>(app)](state::AppHooks& hooks) {
    hooks.request_exit = [weak](int exit_code) {
      if (auto current = weak.lock()) request_exit(current, exit_code);
    };
  });
}

// What a screenshot needs of the recording session (a floor above it):
// ending an open region selection before the displays freeze, and reporting
// a failure to the pages.
void bind_session_hooks(state::App& app) {
  state::App* handle = &app;
  app.bind_hooks([handle](state::AppHooks& hooks) {
    hooks.reset_before_capture = [handle] { session::reset_before_capture(*handle); };
    hooks.report_error = [handle](std::string_view code, std::string_view message) {
      session::report_error(*handle, code, message);
    };
  });
}

// The tray icon and the global shortcuts: their hooks, the actions their items
// and keys start, and the icon itself (a failure fails set-up).
void bind_presence_hooks(const std::shared_ptr<state::App>& app) {
  std::weak_ptr<state::App> weak = app;
  state::App* handle = app.get();
  app->bind_hooks([weak, handle](state::AppHooks& hooks) {
    hooks.apply_shortcuts = [handle] { return shortcuts::apply_shortcuts(*handle); };
    hooks.end_shortcut_suspension = [] { shortcuts::end_shortcut_suspension(); };
    hooks.refresh_tray = [weak] { tray::refresh_tray(weak.lock()); };
    hooks.set_tray_title = [handle](std::optional<std::string> title) {
      if (shell::Shell* desktop = handle->shell()) desktop->tray().set_title(std::move(title));
    };
    hooks.spawn_settings_update_check = [weak] {
      if (auto a = weak.lock()) updater::spawn_manual_check(a);
    };
    hooks.set_login_item = [](bool enabled) {
      std::error_code ec;
      const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
      if (ec) return;
      (void)shell::set_login_item(shell::autostart_dir(), "qelvar", program.string(), enabled);
    };
  });

  auto show_main = [weak](const std::string& tab) {
    if (auto a = weak.lock()) ui::show_main_window(*a, tab);
  };
  // The session's controls answer a refusal as text, which the tray and the
  // keys drop: nothing is shown for them.
  auto on_app = [weak](auto fn) {
    return [weak, fn] {
      if (auto a = weak.lock()) (void)fn(*a);
    };
  };
  auto recording_flow = [weak](const std::string& mode) {
    if (auto a = weak.lock()) session::begin_recording_flow(*a, mode);
  };
  auto screenshot = [weak](std::uint32_t delay, const std::string& mode) {
    if (auto a = weak.lock()) screenshot::begin_screenshot(a, delay, mode);
  };
  tray::TrayActions tray_actions;
  tray_actions.show_main_window = show_main;
  tray_actions.begin_screenshot = screenshot;
  tray_actions.begin_recording_flow = recording_flow;
  tray_actions.session_stop = on_app([](const state::App& a) { return session::session_stop(a); });
  tray_actions.toggle_pause = on_app([](const state::App& a) { return session::toggle_pause(a); });
  tray_actions.session_cancel = on_app([](const state::App& a) { return session::session_cancel(a); });
  tray_actions.session_restart = on_app([](const state::App& a) { return session::session_restart(a); });
  tray_actions.open_update_window = [weak] {
    if (auto a = weak.lock()) ui::open_update_window(*a);
  };
  tray_actions.tray_update_check = [weak] {
    if (auto a = weak.lock()) updater::spawn_manual_check(a);
  };
  tray_actions.install_pending_update = [weak]() -> std::string {
    auto a = weak.lock();
    return a ? updater::install_pending_update(a) : std::string("没有可用更新");
  };
  tray_actions.request_exit = [weak] {
    if (auto a = weak.lock()) request_exit(a, 0);
  };
  tray::set_tray_actions(std::move(tray_actions));

  shortcuts::ShortcutActions shortcut_actions;
  shortcut_actions.show_main_home = [show_main] { show_main("home"); };
  shortcut_actions.begin_screenshot = screenshot;
  shortcut_actions.begin_recording_flow = recording_flow;
  shortcut_actions.session_stop = on_app([](const state::App& a) { return session::session_stop(a); });
  shortcut_actions.toggle_pause = on_app([](const state::App& a) { return session::toggle_pause(a); });
  shortcut_actions.reset_before_capture = on_app([](const state::App& a) {
    session::reset_before_capture(a);
    return 0;
  });
  shortcut_actions.toggle_pins = on_app([](const state::App& a) {
    ui::toggle_pin_windows(a);
    return 0;
  });
  shortcuts::set_shortcut_actions(std::move(shortcut_actions));

  if (shell::Shell* desktop = app->shell()) {
    desktop->global_shortcuts().set_handler([weak](const shell::Accelerator& shortcut, bool pressed) {
      if (auto a = weak.lock()) shortcuts::handle_global_shortcut(a, shortcut, pressed);
    });
  }
}

shell::Outcome set_up_tray(const std::shared_ptr<state::App>& app) { return tray::create_tray(app); }

// Registers the `hotkeys` of the settings and logs the ones that are taken.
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

// The updater's background loop: the first check 10 s after start.
void start_update_loop(const std::shared_ptr<state::App>& app) { updater::start_auto_update_loop(app); }

}  // namespace

std::filesystem::path resolve_config_dir() { return or_temporary(base::app_config_dir()); }
std::filesystem::path resolve_data_dir() { return or_temporary(base::app_data_dir()); }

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
  bind_session_hooks(*app);
  state::install_app(app);
  const auto asset_access = open_asset_scope(desktop.asset_scope(), app_state);
  app->bind_hooks([asset_access](state::AppHooks& hooks) {
    hooks.refresh_asset_scope = [asset_access] { asset_access->refresh(); };
  });

  ui::set_dock_visible(*app, false);

  (void)base::remove_dir_tree(data_dir / "shots");
  (void)base::remove_dir_tree(data_dir / "pins");

  bind_presence_hooks(app);
  if (auto tray = set_up_tray(app); !tray) return shell::fail(tray.error());
  set_up_shortcuts(*app);
  warm_up_displays(app);

  if (args.selftest_seconds) {
    hand_over_to_selftest(app, *args.selftest_seconds);
    return app;
  }

  const bool onboarded = app_state->user_settings.read()->onboarded;
  if (!(args.autostart && onboarded)) ui::show_main_window(*app);
  // The selection overlays wait hidden, their pages loaded, for the first
  // selection.
  session::prepare_region_overlays_soon(app);
  start_update_loop(app);
  base::log::info(log_target, "Ombrel {} 启动", context.version);
  return app;
}

}  // namespace lib
