#pragma once
// Downloading the offered release's package and installing it.
//
// download_pending_update blocks while the package arrives (run it on the
// blocking pool); at most one runs, a second finds the status downloading and
// returns at once. install_pending_update runs in its caller and, on success,
// replaces the process with the new version (it does not return then).
#include <functional>
#include <memory>
#include <string>

#include "shell/result.h"

namespace state {
class App;
}

namespace updater {

shell::Outcome download_pending_update(const std::shared_ptr<state::App>& app);

// Answers the user-facing message of the refusal or failure.
std::string install_pending_update(const std::shared_ptr<state::App>& app);

// Checks the package against the built-in key (for tests only, the key file
// in QELVAR_TEST_UPDATE_PUBLIC_KEY) and the offered version: the
// signed trusted comment must carry "version:<offered>", and the offered
// version must be newer than the running one. Failure texts about the
// signature contain "signature".
shell::Outcome verify_package(const std::string& package, const std::string& signature, const std::string& version);

// How the program starts again after an installation: by default the new
// `current` program replaces this process. Tests put their own.
using RestartHandler = std::function<void(const std::string& program)>;
void set_restart_handler(RestartHandler handler);

// Limits of a download: the largest package accepted and the speed below
// which a stalled download is given up.
inline constexpr std::uint64_t max_package_bytes = 512ull << 20;
inline constexpr long stall_bytes_per_second = 1024;
inline constexpr long stall_seconds = 60;

}  // namespace updater
