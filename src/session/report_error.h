#pragma once
// How asynchronous failures of a recording or a screenshot reach the user, and
// the {code, message} events. Any thread, with no lock of AppState held.
#include <string_view>

#include "state/app.h"

namespace session {

// Sends `event` with {"code": code, "message": message} to every window; false
// when it could not be sent (callers ignore it).
bool emit_code_message(const state::App& app, std::string_view event, std::string_view code,
                       std::string_view message);

// Logs "录制错误 [{code}] {message}" at error level, sends rec://error and,
// for the code "permission_denied" exactly, shows the main window on its
// "permissions" tab. Never fails.
void report_error(const state::App& app, std::string_view code, std::string_view message);

}  // namespace session
