#pragma once
// Downloading the offered release's package and installing it.
//
// download_pending_update blocks while the package arrives (run it on the
// blocking pool); at most one runs, a second finds the status downloading and
// returns at once. install_pending_update runs in its caller and, on success,
// replaces the process with the new version (it does not return then).
#include <functional>
#include <optional>
#include <memory>
#include <string>

#include "shell/result.h"
#include "updater/update_runtime.h"

namespace state {
class App;
}

namespace updater {

shell::Outcome download_pending_update(const std::shared_ptr<state::App>& app);

// The two halves of it: begin_download switches to downloading and answers
// the release to fetch (nothing when a download runs, the package is there,
// or nothing is offered — `refusal` then says which); transfer_release fetches
// and verifies it. A check that starts a download runs the first half itself,
// so that its answer already says "downloading".
std::optional<PendingRelease> begin_download(const std::shared_ptr<state::App>& app, shell::Outcome* refusal);
shell::Outcome transfer_release(const std::shared_ptr<state::App>& app, const PendingRelease& release);

// Answers the user-facing message of the refusal or failure.
std::string install_pending_update(const std::shared_ptr<state::App>& app);

// Checks the package against the built-in key (for tests only, the key file
// in QELVAR_TEST_UPDATE_PUBLIC_KEY) and the offered version: the
// signed trusted comment must carry "version:<offered>", and the offered
// version must be newer than the running one. Failure texts about the
// signature contain "signature".
shell::Outcome verify_package(const std::string& package, const std::string& signature, const std::string& version);

// How the program starts again after an installation: by default the new
// `current` program replaces this process, with the arguments this one was
// started with. Tests put their own.
using RestartHandler = std::function<void(const std::string& program)>;
void set_restart_handler(RestartHandler handler);

// Limits of a download: the largest package accepted and the speed below
// which a stalled download is given up.
inline constexpr std::uint64_t max_package_bytes = 512ull << 20;
inline constexpr long stall_bytes_per_second = 1024;
inline constexpr long stall_seconds = 60;

}  // namespace updater
