#pragma once
// The core's one entry for IPC calls, registered with the shell at start-up.
#include "shell/ipc.h"

namespace commands {

// Called by the shell on the main thread for every page call. Returns false,
// leaving `resolver` unanswered, when `call.command` names no command; the
// shell then rejects the call with "Command {} not found".
bool invoke_handler(shell::IpcCall&& call, shell::IpcResolver resolver);

}  // namespace commands
