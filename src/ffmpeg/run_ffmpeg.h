#pragma once
// The one runner of every long ffmpeg job (exports, the remux and GIF of a
// finished recording): follows ffmpeg's progress, drains its error output on
// a thread of its own, honours a cancel flag within one poll (at most 30 ms) and turns
// the outcome into success or one message.
//
//   auto cancel = std::make_shared<std::atomic<bool>>(false);   // set from any thread
//   shell::Outcome done = ffmpeg::run_ffmpeg(
//       {"-i", ffmpeg::file_argument(src), "-c", "copy", ffmpeg::file_argument(out)},
//       clip_seconds, *cancel,
//       [](double fraction, std::optional<double> remaining) { ... });
//   if (!done) show(done.error());   // "已取消", "处理失败：…", "无法启动 ffmpeg"
//
// run_ffmpeg blocks its calling thread (never the main thread) until ffmpeg
// has ended and has been waited for by its pid; it takes no lock. The cancel
// flag is the only shared state: other threads set it, the runner only reads
// it. The progress callback is called on the runner's thread. The runner
// never deletes files: what a failed run leaves is the caller's to remove.
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/result.h"

namespace ffmpeg {

// fraction of the clip written (0…1); the remaining seconds once known.
using ProgressCallback = std::function<void(double fraction, std::optional<double> remaining)>;

// What ffmpeg is always started with, before the caller's arguments: overwrite
// the output, print only errors, read no standard input, machine-readable
// progress on standard output.
const std::vector<std::string>& ffmpeg_prefix();

// Runs find_tool("ffmpeg") with ffmpeg_prefix() + `arguments`, logging
// "ffmpeg {arguments joined by blanks}" at info under qelvar_lib::ffmpeg.
// Progress: each "out_time_us=" line gives fraction = µs ÷ 1e6 ÷ max(clip, 0.001)
// clamped to 0…1 ("N/A" skipped), with the remaining time elapsed ÷ fraction −
// elapsed once fraction > 0.02 and more than 0.5 s have passed. A set cancel
// flag kills ffmpeg (checked per output line, every 10 ms while output is
// awaited and every 30 ms while its end is). Outcome, in
// this order: "已取消" when the flag was set; "处理失败：{last non-blank error
// line, or 未知错误}" for a failed exit; else success, after a last progress
// call (1, 0). "无法启动 ffmpeg" when it cannot be started.
shell::Outcome run_ffmpeg(const std::vector<std::string>& arguments, double clip_seconds,
                          const std::atomic<bool>& cancel, const ProgressCallback& progress);

// For a run whose output reports nothing until it ends (a GIF's palette is
// written only once every frame has been seen): where the clip lies in the
// input file, so that progress can be estimated from how far ffmpeg has read
// it, assuming an even spread of bytes over time.
struct InputProgress {
  std::string path;     // the input file
  double duration = 0;  // its length, seconds
  double start = 0;     // the clip within it, seconds
  double end = 0;
};

// The same, with progress estimated from the input until ffmpeg reports
// progress itself: every 100 ms, fraction = (offset ÷ size × duration −
// start) ÷ (end − start), clamped to 0…1, only rises, with the remaining
// time by the same rule.
shell::Outcome run_ffmpeg(const std::vector<std::string>& arguments, double clip_seconds,
                          const std::atomic<bool>& cancel, const ProgressCallback& progress,
                          const InputProgress& input);

// "处理失败：" + the last line of `error_output` that is not blank (without its
// line ending), or "未知错误" when there is none. Exposed for tests.
std::string failure_message(const std::string& error_output);

}  // namespace ffmpeg
