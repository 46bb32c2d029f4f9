#pragma once
// Pages write their own errors into the program's log (the `log_message`
// command).
#include <string>
#include <string_view>

#include "commands/command_body.h"
#include "base/log.h"

namespace commands {

// "error" → error, "warn" → warn, any other text → info.
base::log::Level log_level_from_text(std::string_view level);

// The text with CR and LF written as the two characters \r and \n, so that a
// page's text stays on its one log line.
std::string escape_line_breaks(std::string_view text);

// Command body: one line "[{window label}] {message}" under
// qelvar_lib::commands; answers null.
shell::IpcAnswer log_message(const CommandContext& ctx, std::string level, std::string message);

}  // namespace commands
