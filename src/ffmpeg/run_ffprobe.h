#pragma once
// Probing a media file with ffprobe.
//
//   auto probed = ffmpeg::run_ffprobe("/abs/raw/x.mov", true);   // count packets
//   if (!probed) log(probed.error()); else use(probed.value().duration);
//
// run_ffprobe blocks the calling thread until ffprobe has exited (it is always
// waited for by its pid), holds no lock and touches no shared state; several
// probes may run at once on any threads other than the main thread.
#include <string>

#include "ffmpeg/media_info.h"
#include "shell/result.h"

namespace ffmpeg {

// Runs `ffprobe -v error -print_format json -show_format -show_streams
// [-count_packets] file:<path>` (find_tool) with standard input the null
// device and both outputs captured whole. `count_packets` makes each audio
// stream's `frames` a count of its packets (needed for a fragmented MOV,
// whose header has no frame counts). `size` comes from the file system.
// Failures: "无法运行 ffprobe" (not started), "无法读取视频信息：{error output,
// trimmed}" (failed exit), or the JSON reader's message.
shell::Result<MediaInfo> run_ffprobe(const std::string& path, bool count_packets);

// The body of the `probe_media` command, for a path that came from a page:
// it must be absolute and name a regular file, else the probe fails with
// "无法读取视频信息：{what is wrong}" without running ffprobe. Then
// run_ffprobe(path, false).
shell::Result<MediaInfo> probe_media_task(const std::string& path);

}  // namespace ffmpeg
