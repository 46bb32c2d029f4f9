#include "lib/run.h"

#include <atomic>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/build_info.h"
#include "commands/invoke.h"
#include "state/app.h"
#include "lib/app_context.h"
#include "lib/exit_signals.h"
#include "lib/launch_args.h"
#include "lib/lifecycle.h"
#include "base/log.h"
#include "lib/setup_app.h"
#include "recorder/broken_pipe_signal.h"
#include "recorder/monitor_source.h"
#include "recorder/shell_monitor_source.h"
#include "shell/main_thread.h"
#include "shell/shell.h"
#include "shell/single_instance.h"

namespace lib {
namespace {

constexpr std::string_view log_target = "qelvar_lib";

std::string working_folder() {
  char cwd[4096];
  return ::getcwd(cwd, sizeof cwd) ? cwd : "";
}

int fail_start(const std::string& error) {
  std::fprintf(stderr, "启动Ombrel失败: %s\n", error.c_str());
  base::log::error(log_target, "启动Ombrel失败: {}", error);
  return 1;
}

// SIGTERM and SIGINT take the path of every other exit request: held back
// while a recording is busy. Before set-up has built the application there
// is nothing to wait for.
std::atomic<bool> exit_before_setup{false};

void on_exit_signal(int) {
  if (auto app = state::installed_app()) {
    request_exit(app, 0);
    return;
  }
  // Still starting: remembered, and carried out as soon as the loop runs
  // (or before it is built).
  exit_before_setup = true;
  shell::run_on_main([] {
    if (shell::Shell* desktop = shell::current_shell()) desktop->quit(0);
  });
}

}  // namespace

int run(int argc, char** argv) {
  // A write to a helper that has exited must fail, not end the program.
  recorder::ignore_broken_pipe_signal();
  // Read before the toolkit sees them.
  const std::vector<std::string> raw_args(argv, argv + argc);
  const LaunchArgs args = parse_launch_args(raw_args);

  // Single instance first: a later launch hands over and ends here.
  auto instance = shell::SingleInstance::claim(QELVAR_IDENTIFIER, raw_args, working_folder());
  if (instance.handed_over) return 0;

  base::log::open_file(base::log::default_folder());
  if (!instance.primary) base::log::warn(log_target, "single instance unavailable: {}", instance.error);
  // Answer later launches at once, even while this one is still starting:
  // one that hears nothing would start a second instance. Their requests
  // reach the main loop once it runs.
  if (instance.primary) {
    instance.primary->listen([](std::vector<std::string> second_args, std::string cwd) {
      if (auto app = state::installed_app()) on_second_instance(*app, second_args, cwd);
    });
  }
  // Opening files and URLs and the native dialogs are part of the desktop
  // shell. The updater, the login item and the global shortcuts join when
  // their modules do.

  std::string signal_error;
  const auto exit_signals = ExitSignalWatcher::start(on_exit_signal, &signal_error);
  if (!exit_signals) base::log::warn(log_target, "无法接管退出信号: {}", signal_error);

  auto context = build_app_context_on_own_thread();
  if (!context) return fail_start(context.error());
  if (exit_before_setup) return 0;

  shell::ShellOptions options;
  options.app_id = context.value().identifier;
  options.program_name = "qelvar";
  options.automation = args.automation;
  auto made = shell::create_shell(options);
  if (!made) return fail_start(made.error());
  shell::Shell& desktop = *made.value();
  // The display list asks this desktop's monitors, set-up's warm-up first;
  // the source is removed before the desktop goes.
  recorder::install_monitor_source(std::make_shared<recorder::ShellMonitorSource>(desktop.monitors()));

  desktop.set_ipc_handler(commands::invoke_handler);
  desktop.windows().set_event_handler([](shell::WindowEvent& event) {
    if (auto app = state::installed_app()) handle_window_event(*app, event);
  });
  // The set-up step runs as the loop's first task, before any window exists.
  shell::run_on_main([&desktop, &context, &args] {
    auto set_up = setup_app(desktop, context.value(), args);
    if (!set_up) {
      fail_start(set_up.error());
      desktop.quit(1);
    }
  });
  const int exit_code = desktop.run();
  // Pool and reader threads may still run: from here on they find no desktop.
  recorder::install_monitor_source(nullptr);
  if (auto app = state::installed_app()) app->end_desktop();
  return exit_code;
}

}  // namespace lib
