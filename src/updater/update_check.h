#pragma once
// One update check: ask the channel's endpoints in order for a release newer
// than the running program, apply the mandatory, roll-out and skipped-version
// rules, record the outcome and decide what follows (the update window, the
// download, or a prompt once). Blocking; run it on the blocking pool.
#include <memory>
#include <string>
#include <string_view>

#include "updater/update_state.h"

namespace updater {

UpdateState run_update_check(const std::shared_ptr<state::App>& app, bool manual);

// The user-facing message for a failure text of a check or a download.
std::string describe_update_error(std::string_view text);

// Opens the update window unasked, at most once per offered version in a run
// and never while a recording session is active.
void prompt_update_once(const state::App& app);

}  // namespace updater
