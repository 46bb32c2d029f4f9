/*
 * Thin adapters that call the ffmpeg functions and turn a failed Result into a rejection and a
 * value into the page's answer.
 */
#include "commands/media_commands.h"

#include "ffmpeg/export_job.h"
#include "ffmpeg/run_ffprobe.h"

namespace commands {

shell::IpcAnswer probe_media_command(const CommandContext&, std::string path) {
  const auto probed = ffmpeg::probe_media_task(path);
  if (!probed) return shell::IpcAnswer::reject(probed.error());
  return reply_value(ffmpeg::media_info_json(probed.value()));
}

shell::IpcAnswer start_export_command(const CommandContext& ctx, library::ExportRequest req,
                                      std::optional<std::string> recording_id) {
  // The request and the recording id are moved on, so neither can be read after this call.
  const auto started = ffmpeg::start_export(ctx.app, std::move(req), std::move(recording_id));
  if (!started) return shell::IpcAnswer::reject(started.error());
  return reply_value(nlohmann::json(started.value()));
}

shell::IpcAnswer cancel_export_command(const CommandContext& ctx, std::string job_id) {
  // No outcome is checked, so an unknown id also answers null.
  ffmpeg::cancel_export(*ctx.app, job_id);
  return reply_null();
}

}  // namespace commands
