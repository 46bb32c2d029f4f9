#pragma once
// The set-up step run against the headless desktop, with HOME, the XDG
// folders and the log in a temporary folder. The capture helper is pointed at
// a path where nothing is, so the display warm-up fails at once.
#include <gtest/gtest.h>

#include <chrono>

#include "../base/temp_folder.h"
#include "base/build_info.h"
#include "state/app.h"
#include "lib/app_context.h"
#include "base/log.h"
#include "lib/setup_app.h"
#include "recorder/helper_path.h"
#include "shell/headless_shell.h"
#include "shell/main_thread.h"
#include "state/app_state.h"

namespace test_support {

class StartupTest : public ::testing::Test {
 protected:
  StartupTest() { base::log::open_file(root / "log"); }
  ~StartupTest() override { state::install_app(nullptr); }

  std::filesystem::path config_dir() const { return root / "config" / QELVAR_IDENTIFIER; }
  std::filesystem::path data_dir() const { return root / "data" / QELVAR_IDENTIFIER; }
  std::string log_text() const { return read_file(root / "log" / "qelvar.log"); }

  // The set-up step on the desktop's main thread, as the program runs it.
  std::shared_ptr<state::App> set_up(const std::vector<std::string>& args = {"qelvar"}) {
    auto result = shell::run_on_main_wait_for(
        [&] { return lib::setup_app(desktop, lib::build_app_context(), lib::parse_launch_args(args)); },
        std::chrono::seconds(10));
    if (!result || !*result) {
      ADD_FAILURE() << "set-up failed: " << (result ? result->error() : std::string("no answer"));
      return nullptr;
    }
    return std::move(*result).value();
  }

  TempFolder root;
  ScopedEnv home{"HOME", (root / "home").c_str()};
  ScopedEnv config_home{"XDG_CONFIG_HOME", (root / "config").c_str()};
  ScopedEnv data_home{"XDG_DATA_HOME", (root / "data").c_str()};
  ScopedEnv state_home{"XDG_STATE_HOME", (root / "state").c_str()};
  ScopedEnv no_helper{recorder::helper_override_variable, "/nonexistent/qelvar-capture"};
  shell::HeadlessShell desktop;
};

}  // namespace test_support
