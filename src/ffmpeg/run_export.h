#pragma once
// Running one export's ffmpeg work: every pass of its plan through
// run_ffmpeg, with one progress from 0 to 1 across the passes, and for a GIF
// the palette in a temporary PNG that is always removed.
//
//   std::atomic<bool> never{false};
//   auto done = ffmpeg::run_export(request, probed, "/abs/out.gif", never, nullptr);
//
// Blocks its calling thread (never the main thread) for the whole work;
// takes no lock. Deletes nothing but the palette: what a failed run leaves at
// `output` is the caller's to remove.
#include <atomic>
#include <string>

#include "ffmpeg/export_args.h"
#include "ffmpeg/run_ffmpeg.h"

namespace ffmpeg {

// Writes the clip of `request` taken from `source` (its probe) to `output`
// (an absolute path; `request.output` is not used). Fails with "片段太短",
// the runner's messages, or the system's text when the palette file cannot
// be made.
shell::Outcome run_export(const library::ExportRequest& request, const MediaInfo& source, const std::string& output,
                          const std::atomic<bool>& cancel, const ProgressCallback& progress);

// The passes of `plan` in order; the first of two reports 0…first_pass_share
// (its remaining time adds the second pass at the first one's pace), the
// second the rest. Stops at the first failure.
shell::Outcome run_export_plan(const ExportPlan& plan, const std::atomic<bool>& cancel,
                               const ProgressCallback& progress);

}  // namespace ffmpeg
