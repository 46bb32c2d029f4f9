#pragma once
// The set-up step: everything the program needs before its first window.
// Resolves the config and data folders, loads and repairs the settings and
// saves them back, reads the library, builds the one AppState and the
// application handle, opens the asset scope to the data, recording and
// screenshot folders and the library's files, starts without a task-bar
// presence, removes the screenshot and pin folders an earlier run left, sets
// up the tray and the global shortcuts, warms the display list, and then
// either hands over to the recording self-test or shows the main window and
// starts the update loop.
//
// Main thread, once, after the event loop has started and before any window
// exists.
#include <filesystem>
#include <memory>

#include "state/app.h"
#include "lib/app_context.h"
#include "lib/launch_args.h"
#include "shell/result.h"

namespace shell {
class Shell;
}

namespace lib {

// The config and data folders: the XDG folders joined with the application
// identifier, each falling back to "qelvar" in the temporary folder when it
// cannot be resolved.
std::filesystem::path resolve_config_dir();
std::filesystem::path resolve_data_dir();

// Runs the set-up and installs the application handle (install_app), which it
// also returns. Its only failure would be a tray that cannot be built.
shell::Result<std::shared_ptr<state::App>> setup_app(shell::Shell& desktop, const AppContext& context,
                                              const LaunchArgs& args);

}  // namespace lib
