/*
 * Makes a GIF synchronously by passing one request through path check, probe, range check and
 * export, where the first failure ends the call with its message.
 */
#include "library/gif_export.h"

#include <atomic>
#include <filesystem>
#include <system_error>

#include "ffmpeg/export_args.h"
#include "ffmpeg/export_target.h"
#include "ffmpeg/run_export.h"
#include "ffmpeg/run_ffprobe.h"

namespace library {

shell::Outcome make_gif(const ExportRequest& req) {
  if (const auto problem = ffmpeg::check_export_paths(req.source, req.output)) return shell::fail(*problem);
  const auto probed = ffmpeg::run_ffprobe(req.source, false);
  if (!probed) return shell::fail(probed.error());
  // Only the error matters here; run_export gets the request and the probe result, not this range.
  if (const auto range = ffmpeg::clip_range(req, probed.value()); !range) return shell::fail(range.error());
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(req.output).parent_path(), ec);
  // A folder that already exists sets no error.
  if (ec) return shell::fail(ec.message());
  const std::atomic<bool> never_cancelled{false};
  return ffmpeg::run_export(req, probed.value(), req.output, never_cancelled, [](double, std::optional<double>) {});
}

}  // namespace library
