#pragma once
// The screenshot commands: starting a session, the screenshot windows'
// commands, finishing, the clipboard and recognition. The synchronous ones
// run on the main thread; the others on the blocking pool, since they read
// and write files, decode images, run the capture helper or wait for the
// clipboard on the main thread.
#include <optional>
#include <string>

#include "commands/command_args.h"
#include "commands/command_body.h"
#include "session/begin_request.h"

namespace commands {

// The delay is cut to 60 s.
shell::IpcAnswer start_screenshot(const CommandContext& ctx, std::optional<std::uint64_t> delay,
                                  std::optional<std::string> mode);
shell::IpcAnswer shot_context(const CommandContext& ctx, std::string monitor_id);
// The frozen image's bytes as a binary answer.
shell::IpcAnswer shot_image(const CommandContext& ctx, std::string monitor_id);
shell::IpcAnswer shot_focus(const CommandContext& ctx, std::string monitor_id);
shell::IpcAnswer shot_cancel(const CommandContext& ctx);
// Ends the session, then (only from an idle recording phase) opens the
// region selection, preset to `rect` on that display when one is given.
shell::IpcAnswer shot_to_record(const CommandContext& ctx, std::string monitor_id,
                                std::optional<session::Rect> rect);
// Raw body: the PNG; headers x-action, x-monitor, x-rect.
shell::IpcAnswer shot_finish(const CommandContext& ctx, RawBody body);
shell::IpcAnswer shot_ocr(const CommandContext& ctx, RawBody body);
shell::IpcAnswer ocr_image(const CommandContext& ctx, std::string path);
shell::IpcAnswer copy_image(const CommandContext& ctx, std::string path);
shell::IpcAnswer copy_text(const CommandContext& ctx, std::string text);
shell::IpcAnswer save_image_copy(const CommandContext& ctx, std::string path);

// "{id}|{x},{y},{width},{height}" with each number in its shortest form.
std::string region_preset(const std::string& monitor_id, const session::Rect& rect);

}  // namespace commands
