/*
 * Turns a page's message into one log line, mapping the level text and escaping label and message
 * before they are joined.
 */
#include "commands/log_message.h"

#include <fmt/format.h>

namespace commands {

base::log::Level log_level_from_text(std::string_view level) {
  // The match is exact, so "Error" or "warning" is logged as info.
  if (level == "error") return base::log::Level::error;
  if (level == "warn") return base::log::Level::warn;
  return base::log::Level::info;
}

std::string escape_line_breaks(std::string_view text) {
  std::string out;
  // Only a lower bound, since a CR or LF grows to two characters.
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

shell::IpcAnswer log_message(const CommandContext& ctx, std::string level, std::string message) {
  base::log::write(log_level_from_text(level), "qelvar_lib::commands",
                  fmt::format("[{}] {}", escape_line_breaks(ctx.window_label), escape_line_breaks(message)));
  return reply_null();
}

}  // namespace commands
