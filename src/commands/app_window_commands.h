#pragma once
// The application commands about windows, links and quitting: show_main,
// close_toast, open_editor, window_hidden, overlay_focus and quit_app run on
// the main thread and answer at once; open_url, open_path and reveal_path
// start on the main thread and answer later, when the desktop's opener has
// (no thread waits for it; open_path first sniffs the file on the blocking
// pool).
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_body.h"

namespace commands {

// True when the address may be opened: it begins with "https://" or
// "http://" exactly (lower case); nothing else of it is examined.
bool is_web_url(std::string_view url);

shell::IpcAnswer show_main(const CommandContext& ctx, std::optional<std::string> tab);
// Rejects "无效链接" for anything but a web address, else the opener's text.
void open_url(const CommandContext& ctx, Later later, std::string url);
// Reject with the opener's text.
void open_path(const CommandContext& ctx, Later later, std::string path);
void reveal_path(const CommandContext& ctx, Later later, std::string path);
shell::IpcAnswer close_toast(const CommandContext& ctx);
// Closes the post-capture card, then shows the editor for the recording.
shell::IpcAnswer open_editor(const CommandContext& ctx, std::string id);
// Re-applies the task-bar policy after a page hid its window.
shell::IpcAnswer window_hidden(const CommandContext& ctx);
// Sends `overlay://focus` with the display id to every window.
shell::IpcAnswer overlay_focus(const CommandContext& ctx, std::string monitor_id);
// Asks for the exit with code 0 (held back while a recording is busy).
shell::IpcAnswer quit_app(const CommandContext& ctx);

}  // namespace commands
