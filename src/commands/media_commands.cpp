#include "commands/media_commands.h"

#include "ffmpeg/run_ffprobe.h"

namespace commands {

shell::IpcAnswer probe_media_command(const CommandContext&, std::string path) {
  const auto probed = ffmpeg::probe_media_task(path);
  if (!probed) return shell::IpcAnswer::reject(probed.error());
  return reply_value(ffmpeg::media_info_json(probed.value()));
}

}  // namespace commands
