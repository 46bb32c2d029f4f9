#pragma once
// Running one command of the table for one call. invoke_handler looks the
// command up and hands it here.
//
// Call on the main thread. A `RunMode::main` command takes its arguments and
// runs before this returns (answered then, or later by a `Later` body); the
// others are posted whole, arguments and body, to the pool their row names
// and answered from there. Every call is answered exactly once: a failing
// argument or an escaping exception rejects it with its text, and a job that
// is dropped before it ran rejects it with "task was cancelled".
#include <memory>

#include "commands/command.h"
#include "state/app.h"
#include "shell/ipc.h"

namespace commands {

void run_command(const Command& command, std::shared_ptr<state::App> app, shell::IpcCall&& call,
                 shell::IpcResolver resolver);

}  // namespace commands
